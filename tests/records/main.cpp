#include <gtest/gtest.h>

#include <QGuiApplication>

// Reports lay out text, which needs a GUI application (the offscreen platform in CTest).
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
