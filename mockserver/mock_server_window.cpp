// Mock game server window.
#include "mock_server_window.h"

#include <cstdio>

#include <QColor>
#include <QFontDatabase>
#include <QPalette>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "common/text/byte_text.h"
#include "mockserver/server_text.h"

namespace {

// The client area of a fixed single-border window of 721 x 274 pixels (its outer size at 96 dpi).
constexpr int kClientWidth = 715;
constexpr int kClientHeight = 248;

const QColor kBackground(0x00, 0x00, 0x00);
const QColor kForeground(0xE0, 0xE0, 0xE0);

}  // namespace

MockServerWindow::MockServerWindow(const QString& exeName, const QString& commandLine, bool echo, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_output(new QPlainTextEdit(this)),
      m_echo(echo)
{
    setWindowTitle(exeName);
    setFixedSize(kClientWidth, kClientHeight);

    m_output->setReadOnly(true);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette colours = m_output->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, kBackground);
        colours.setColor(group, QPalette::Text, kForeground);
    }
    m_output->setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_output);

    for (const QString& line : startLines(exeName, commandLine))
        printLine(line);
}

void MockServerWindow::printLine(const QString& text)
{
    const QString line = text + QStringLiteral("\r\n");
    m_text += line;
    // The whole text is set again, as the box's content is the program's output; QPlainTextEdit
    // takes CR LF as one line break.
    m_output->setPlainText(m_text);
    if (m_echo) {
        const QByteArray bytes = bytesFromText(line);  // the options' own bytes
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }
}
