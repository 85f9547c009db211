// Test runner for the mock server: a widget application on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Given on the command line, not through the environment, which the started zelt inherits.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {argv[0], platformOption, offscreen, nullptr};
    int qtArgc = 3;
    QApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
