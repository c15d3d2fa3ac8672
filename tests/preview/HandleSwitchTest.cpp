#include "preview/HandleSwitch.h"

#include <gtest/gtest.h>

TEST(HandleSwitch, HandlesAboveTwoToTheThirtyFirstSurvive) {
  struct Case {
    const char* commandLine;
    uint32_t expected;
  } cases[] = {
      {"x /apphandle=1234", 1234},
      {"x /apphandle=4247661009", 4247661009u},  // random endpoint handles often are this big
      {"x /apphandle=-47306287", uint32_t(-47306287)},  // the same handle written as signed
      {"x /apphandle=4294967296", 0},
      {"x /apphandle=abc", 0},
      {"x /apphandle=0x10", 0},
      {"x", 0},
      {"x /apphandle= 77 ", 77},
  };
  for (const Case& c : cases) {
    TParamParser parser;
    parser.Parse(c.commandLine);
    EXPECT_EQ(HandleSwitch(parser, "apphandle"), c.expected) << c.commandLine;
  }
}
