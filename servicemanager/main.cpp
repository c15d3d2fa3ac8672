/*
 * Passes argc by reference and argv to DunmoorMain, returning its code.
 */
#include "servicemanager/DunmoorMain.h"

int main(int argc, char** argv) { return DunmoorMain(argc, argv); }
