// GoogleTest main for the update window: a private Xvfb and the xcb platform, because the
// offscreen platform ignores window shapes and has no pointer to move.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "launcher/ui/tests/XvfbServer.h"

int main(int argc, char** argv) {
    ovix::test::CXvfbServer server;
    if (server.Display().empty()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
