/*
 * Passes all command-line arguments, program name first, as strings to CorvaleMain.
 */
#include "service/CorvaleMain.h"

int main(int argc, char** argv) { return CorvaleMain(std::vector<std::string>(argv, argv + argc)); }
