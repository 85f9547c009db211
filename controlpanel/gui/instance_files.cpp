// Opening an instance's files.
#include "controlpanel/gui/instance_files.h"

#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "common/settings/settings_file.h"
#include "common/settings_dialog/settings_dialog.h"
#include "platform/error_report.h"
#include "platform/linux/desktop_editor.h"
#include "platform/log_sink.h"

namespace {

// The panel keeps no log: what the settings file would log is dropped, a failure is shown.
class NoLog : public LogSink {
public:
    void append(const QString&) override {}
};

class BoxErrorReport : public ErrorReport {
public:
    explicit BoxErrorReport(QWidget* parent) : m_parent(parent) {}
    void report(const QString& text) override { QMessageBox::warning(m_parent, QString(), text); }

private:
    QWidget* m_parent;
};

}  // namespace

void openInEditor(const QString& path, QWidget* parent)
{
    // Lives as long as the event loop: the attempts under way report to it.
    static std::unique_ptr<DesktopEditor> editor;
    if (!editor) {
        editor = std::make_unique<DesktopEditor>();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { editor.reset(); });
    }
    QPointer<QWidget> window(parent);
    editor->open(path, [window](const QString& why) {
        QMessageBox::information(window, QStringLiteral("TK Control"), why);
    });
}

void showSettingsFor(const QString& folder, QWidget* parent)
{
    NoLog log;
    BoxErrorReport errors(parent);
    SettingsRecord record;
    SettingsFile file(record, log, errors, SettingsFile::Lines::PanelCopy);
    file.setInstanceFolder(folder);
    SettingsDialog dialog(SettingsDialog::Mode::ControlPanel, record, file, errors, {}, parent);
    dialog.exec();
}
