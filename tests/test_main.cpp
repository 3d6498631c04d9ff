// The main of every test program: a call by name (SendMessage, a timed call, an animation
// event, a UI target) that no component receives fails the test that made it.

#include <gtest/gtest.h>

#include "platform/core/core.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    SetUnreceivedCallHandler([](std::string_view message) { ADD_FAILURE() << "wiring fault: " << message; });
    return RUN_ALL_TESTS();
}
