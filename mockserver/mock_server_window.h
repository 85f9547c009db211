// The mock game server's only window: a caption and a box of printed lines.
#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

/// Prints the start lines on construction and then only waits; closing it ends the program.
class MockServerWindow : public QWidget {
    Q_OBJECT

public:
    /// `echo` copies each printed line to stdout, so a test can read the box from outside.
    MockServerWindow(const QString& exeName, const QString& commandLine, bool echo, QWidget* parent = nullptr);

    /// Appends `text` and CR LF to the box.
    void printLine(const QString& text);

    /// Everything printed so far, CR LF included.
    const QString& text() const { return m_text; }
    QPlainTextEdit* textBox() const { return m_output; }

private:
    QString m_text;
    QPlainTextEdit* m_output;
    bool m_echo;
};
