// The mock server window: what it prints at start, printLine, and how it looks.
#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>

#include "mockserver/mock_server_window.h"

namespace {

// What the box shows: QPlainTextEdit keeps lines, not the CR LF between them.
QString rendered(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

TEST(MockServerWindow, SetsCaptionAndPrintsStartLinesWhenOpened) {
    const struct { const char* name; const char* commandLine; const char* want; } cases[] = {
        {"zelt", "", "zelt started\r\nNo command line options passed.\r\nFake server now running.\r\n"},
        {"zelt", "-console -game cstrike",
         "zelt started\r\nServer options passed:-console -game cstrike\r\nFake server now running.\r\n"},
        {"ZELT", " +map  de_dust ",
         "ZELT started\r\nServer options passed: +map  de_dust \r\nFake server now running.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        MockServerWindow window(QString::fromUtf8(c.name), QString::fromUtf8(c.commandLine), false);
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.name));
        EXPECT_EQ(window.text(), QString::fromUtf8(c.want));
        EXPECT_EQ(window.textBox()->toPlainText(), rendered(window.text()));
    }
}

TEST(MockServerWindow, PrintLineAppendsTheTextAsGivenAndCrLf) {
    MockServerWindow window(QStringLiteral("zelt"), QString(), false);
    const QString before = window.text();
    window.printLine(QStringLiteral("  padded  "));
    window.printLine(QString());
    window.printLine(QStringLiteral("last"));
    EXPECT_EQ(window.text(), before + QStringLiteral("  padded  \r\n\r\nlast\r\n"));
    EXPECT_EQ(window.textBox()->toPlainText(), rendered(window.text()));
}

TEST(MockServerWindow, IsAFixedBlackBoxWithoutMaximise) {
    MockServerWindow window(QStringLiteral("zelt"), QString(), false);
    window.show();

    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    const auto boxes = window.findChildren<QPlainTextEdit*>();
    ASSERT_EQ(boxes.size(), 1);
    QPlainTextEdit* box = boxes.first();
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->geometry(), window.rect());
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(box->palette().color(QPalette::Inactive, QPalette::Text), QColor(0xE0, 0xE0, 0xE0));
}
