// The main of every GUI test: the QApplication lives for the whole run, on the offscreen
// platform unless the environment names another (the screenshots run under Xvfb).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

// Qt's own locks are futexes that the thread sanitizer cannot see, so the threads of Qt's
// thread pool (image conversion while painting) look racy to it. Memory calls made from inside
// the Qt libraries are left out; every access of our code, on any thread, is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
