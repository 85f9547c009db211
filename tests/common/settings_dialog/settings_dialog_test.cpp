// The settings dialog on the offscreen platform: bindings, ranges checked in place, the CPU boxes,
// and the control panel's copy that keeps lines 24 to 26.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "common/settings/number_text.h"
#include "common/settings/settings_file.h"
#include "common/settings_dialog/settings_dialog.h"
#include "common/text/text_files.h"
#include "platform/fake/fakes.h"
#include "tests/qt_printers.h"

namespace {

struct DialogFixture : ::testing::Test {
    QTemporaryDir folder;
    SettingsRecord record;
    RecordingLog log;
    RecordingErrorReport errors;
    SettingsFile file{record, log, errors};
    std::vector<int> recreated;
    quint32 systemMask = 0;
    quint32 processMask = 0;
    int affinityCalls = 0;
    std::unique_ptr<SettingsDialog> dialog;

    void SetUp() override
    {
        file.setInstanceFolder(folder.path());
        file.loopCrashesChanged = [this](int lastSlot) { recreated.push_back(lastSlot); };
    }
    SettingsDialog& open(SettingsDialog::Mode mode = SettingsDialog::Mode::Supervisor)
    {
        // The server runs on what the mask asks, or on every processor for mask 0.
        AffinityLink link{[this] {
                              ++affinityCalls;
                              processMask = record.cpuAffinity == 0 ? systemMask : static_cast<quint32>(record.cpuAffinity);
                          },
                          [this] { return systemMask; }, [this] { return processMask; }};
        dialog = std::make_unique<SettingsDialog>(mode, record, file, errors, std::move(link));
        return *dialog;
    }
    QLineEdit* box(const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }
    QCheckBox* check(const char* name) { return dialog->findChild<QCheckBox*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name)); }
    QCheckBox* cpu(int n) { return check(QStringLiteral("cpu%1").arg(n).toLatin1().constData()); }
};

int storedValue(const SettingsRecord& r, const char* box)
{
    const std::string b(box);
    if (b == "checkInterval") return r.checkIntervalMs;
    if (b == "maxQueryFails") return r.maxQueryFails;
    if (b == "startupDelay") return r.startupDelay;
    if (b == "restartDelay") return r.restartDelay;
    if (b == "loopCrashes") return r.loopCrashes;
    if (b == "loopMinutes") return r.loopMins;
    if (b == "restartMinutes") return r.restartMins;
    if (b == "maxClients") return r.maxClients;
    return -1;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(DialogFixture, NumberBoxesTakeValuesOfTheirRange)
{
    const struct {
        const char* box;
        const char* typed;
        int stored;         // the record's value afterwards
        const char* shown;  // the box's text once editing has ended
    } cases[] = {
        {"checkInterval", "12", 12000, "12"},
        {"checkInterval", "7.5", 7500, "7.5"},
        {"checkInterval", "60", 60000, "60"},
        {"startupDelay", "30000", 30000, "30000"},
        {"restartDelay", "45", 45, "45"},
        {"restartDelay", "2.5", 2, "2"},  // whole seconds, half to even
        {"loopCrashes", "100", 100, "100"},
        {"loopMinutes", "10", 10, "10"},
        {"restartMinutes", "90", 90, "90"},
        {"maxClients", "24abc", 24, "24"},
        {"maxClients", "", 0, "0"},  // no number reads 0, as in the file
        {"maxQueryFails", "200", 200, "200"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        box(c.box)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(storedValue(record, c.box), c.stored);
        emit box(c.box)->editingFinished();
        EXPECT_EQ(box(c.box)->text(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(button("saveButton")->isEnabled());
    }
}

TEST_F(DialogFixture, OutOfRangeIsShownAtTheBoxAndNotSavedUntilValid)
{
    const struct {
        const char* box;
        const char* typed;
        const char* message;
    } cases[] = {
        {"maxClients", "300", "Max clients must be 0 to 255; 16 is kept"},
        {"maxClients", "-1", "Max clients must be 0 to 255; 16 is kept"},
        {"checkInterval", "70", "Check interval must be 5 to 60 seconds; 10 is kept"},
        {"checkInterval", "65", "Check interval must be 5 to 60 seconds; 10 is kept"},
        {"checkInterval", "2", "Check interval must be 5 to 60 seconds; 10 is kept"},
        {"checkInterval", "abc", "Check interval must be 5 to 60 seconds; 10 is kept"},
        {"maxQueryFails", "0", "Query fails must be 1 to 200; 5 is kept"},
        {"maxQueryFails", "250", "Query fails must be 1 to 200; 5 is kept"},
        {"startupDelay", "-1", "Start-up delay must be 0 to 30000 seconds; 0 is kept"},
        {"startupDelay", "40000", "Start-up delay must be 0 to 30000 seconds; 0 is kept"},
        {"restartDelay", "40000", "Restart delay must be 0 to 30000 seconds; 0 is kept"},
        {"loopCrashes", "150", "Crashes must be 0 to 100; 0 is kept"},
        {"loopMinutes", "40000", "Minutes must be 0 to 32767 minutes; 0 is kept"},
        {"restartMinutes", "3000000", "Forced restart must be 0 to 2147483 minutes; 0 is kept"},
    };
    record.maxClients = 16;
    record.checkIntervalMs = 10000;
    file.save();
    const QString path = folder.path() + QStringLiteral("/tallowick.cfg");
    const QByteArray before = fileBytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        open();
        const SettingsRecord held = record;
        QLineEdit* b = box(c.box);
        QLabel* line = dialog->findChild<QLabel*>(QString::fromLatin1(c.box) + QStringLiteral("Range"));
        ASSERT_NE(line, nullptr);
        b->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(storedValue(record, c.box), storedValue(held, c.box)) << "an out-of-range value is never stored";
        EXPECT_FALSE(line->isHidden());
        EXPECT_EQ(line->text(), QString::fromLatin1(c.message));
        EXPECT_TRUE(b->styleSheet().contains(QStringLiteral("border"))) << "the box has no red frame";
        EXPECT_FALSE(button("saveButton")->isEnabled());
        button("saveButton")->click();
        EXPECT_EQ(fileBytes(path), before) << "saved with a box out of range";

        // Leaving the box puts the stored value back; a valid Save then writes it.
        emit b->editingFinished();
        EXPECT_EQ(b->text(), numberText(storedValue(held, c.box) / (std::string(c.box) == "checkInterval" ? 1000.0 : 1.0)));
        EXPECT_TRUE(b->styleSheet().isEmpty());
        EXPECT_TRUE(button("saveButton")->isEnabled());
        button("saveButton")->click();
        EXPECT_EQ(fileBytes(path), before) << "Save wrote something the dialog did not show";
    }
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front().toStdString();

    // A box typed back into range clears its line and is saved.
    open();
    box("maxClients")->setText(QStringLiteral("300"));
    box("maxClients")->setText(QStringLiteral("24"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("maxClientsRange"))->isHidden());
    button("saveButton")->click();
    EXPECT_EQ(readLines(path).value().at(18), QStringLiteral("24"));
}

TEST_F(DialogFixture, LoopCrashesRecreateTheCrashList)
{
    open();
    EXPECT_TRUE(recreated.empty()) << "opening the dialog must not empty the crash list";
    box("loopCrashes")->setText(QStringLiteral("150"));
    EXPECT_TRUE(recreated.empty()) << "a refused count must not empty the crash list";
    box("loopCrashes")->setText(QStringLiteral("7"));
    ASSERT_FALSE(recreated.empty());
    EXPECT_EQ(recreated.back(), 8);
}

TEST_F(DialogFixture, SaveKeepsTheFileValueOfALineTheCommandLineSet)
{
    const QString path = folder.path() + QStringLiteral("/tallowick.cfg");
    file.load();  // a fresh file: no log file, restart delay 0
    // The options of this run: /L1 /RD10.
    record.writeLogFile = 1;
    record.restartDelay = 10;
    file.noteCommandLineOverrides();

    open();
    EXPECT_FALSE(check("writeLogFile")->isChecked()) << "the box shows the file's value";
    EXPECT_EQ(box("restartDelay")->text(), QStringLiteral("0"));
    QLabel* note = dialog->findChild<QLabel*>(QStringLiteral("overrideNote4"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(dialog.get()));
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("This run: on, set on the command line")));
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("overrideNote3"))->isVisibleTo(dialog.get()));
    button("saveButton")->click();
    EXPECT_EQ(readLines(path).value().at(3), QStringLiteral("0")) << "/L1 reached the file";
    EXPECT_EQ(readLines(path).value().at(5), QStringLiteral("0")) << "/RD10 reached the file";
    EXPECT_EQ(record.writeLogFile, 1) << "the run keeps its option";
    EXPECT_EQ(record.restartDelay, 10);

    // Set in the dialog, a line is the user's again.
    open();
    check("writeLogFile")->click();
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("overrideNote4"))->isVisibleTo(dialog.get()));
    button("saveButton")->click();
    EXPECT_EQ(readLines(path).value().at(3), QStringLiteral("1"));
    EXPECT_EQ(readLines(path).value().at(5), QStringLiteral("0"));
}

TEST_F(DialogFixture, QueryFailureTimesFollowIntervalAndFails)
{
    struct Case {
        const char* seconds;
        const char* fails;
        const char* failTime;
        const char* startupTime;
    } cases[] = {
        {"5", "10", "50", "200"},
        {"5", "50", "250", "250"},
        {"5", "40", "200", "200"},
        {"12", "5", "60", "480"},
    };
    open();
    for (const Case& c : cases) {
        box("checkInterval")->setText(QString::fromLatin1(c.seconds));
        box("maxQueryFails")->setText(QString::fromLatin1(c.fails));
        EXPECT_EQ(box("queryFailTime")->text(), QString::fromLatin1(c.failTime)) << c.seconds << "x" << c.fails;
        EXPECT_EQ(box("startupQueryFailTime")->text(), QString::fromLatin1(c.startupTime)) << c.seconds << "x" << c.fails;
    }
}

TEST_F(DialogFixture, WindowModeButtonCycles)
{
    open();
    QPushButton* mode = button("serverWindowMode");
    EXPECT_EQ(mode->text(), QStringLiteral("Normal"));
    const char* captions[] = {"Minimized", "Hidden", "Normal", "Minimized"};
    const int values[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        mode->click();
        EXPECT_EQ(mode->text(), QString::fromLatin1(captions[i]));
        EXPECT_EQ(record.serverWindowMode, values[i]);
    }
    record.serverWindowMode = 7;  // a value from a hand-edited file
    mode->click();
    EXPECT_EQ(record.serverWindowMode, 0);
}

TEST_F(DialogFixture, RunOnAllCpusOnAndOff)
{
    systemMask = 0xF;  // four processors; a server has run
    processMask = 0xF;
    open();
    EXPECT_TRUE(button("affinityPageButton")->isEnabled());
    EXPECT_TRUE(check("allCpus")->isChecked());
    for (int n = 1; n <= 20; ++n)
        EXPECT_FALSE(cpu(n)->isEnabled()) << n;

    check("allCpus")->click();  // off: the server's processors become the mask
    EXPECT_EQ(record.cpuAffinity, 0xF);
    EXPECT_EQ(affinityCalls, 1);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(cpu(n)->isEnabled(), n <= 4) << n;
        if (n <= 4) {
            EXPECT_TRUE(cpu(n)->isChecked()) << n;
        }
    }

    cpu(2)->click();  // off: bit 2 leaves the mask
    EXPECT_EQ(record.cpuAffinity, 0xD);
    EXPECT_FALSE(cpu(2)->isChecked());
    cpu(2)->click();
    EXPECT_EQ(record.cpuAffinity, 0xF);

    check("allCpus")->click();  // on: mask 0, every box disabled
    EXPECT_EQ(record.cpuAffinity, 0);
    EXPECT_TRUE(check("allCpus")->isChecked());
    for (int n = 1; n <= 20; ++n)
        EXPECT_FALSE(cpu(n)->isEnabled()) << n;
    EXPECT_EQ(affinityCalls, 4);
}

TEST_F(DialogFixture, WithoutARunningServerAffinityStaysAll)
{
    open();
    EXPECT_FALSE(button("affinityPageButton")->isEnabled());
    check("allCpus")->click();
    EXPECT_EQ(record.cpuAffinity, 0);
    EXPECT_TRUE(check("allCpus")->isChecked());
}

TEST_F(DialogFixture, ControlsStoreTheirLines)
{
    open();
    check("writeLogFile")->click();
    EXPECT_EQ(record.writeLogFile, 1);
    dialog->findChild<QRadioButton*>(QStringLiteral("priorityAboveNormal"))->click();
    EXPECT_EQ(record.priority, 5);
    dialog->findChild<QRadioButton*>(QStringLiteral("priorityLow"))->click();
    EXPECT_EQ(record.priority, 1);
    box("smtpServer")->setText(QStringLiteral("127.0.0.1:2525"));
    EXPECT_EQ(record.smtpServer, QStringLiteral("127.0.0.1:2525"));
    EXPECT_EQ(box("emailPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(DialogFixture, SaveWritesTheFileExitKeepsTheLiveEdits)
{
    file.load();  // creates the file with defaults
    const QString path = folder.path() + QStringLiteral("/tallowick.cfg");
    const QByteArray before = readLines(path).value().join(QLatin1Char('\n')).toUtf8();

    open();
    box("restartDelay")->setText(QStringLiteral("12"));
    button("cancelButton")->click();
    EXPECT_EQ(record.restartDelay, 12) << "the supervisor's record keeps the edit";
    EXPECT_EQ(readLines(path).value().join(QLatin1Char('\n')).toUtf8(), before);

    open();
    button("saveButton")->click();
    EXPECT_EQ(readLines(path).value().at(5), QStringLiteral("12"));
}

TEST_F(DialogFixture, ControlPanelModeKeepsLines24To26)
{
    QStringList lines = {"0", "0", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "", "0", "0", "0",
                         "1", "1", "0", "0", "5", "0", "1", "mailuser", "secret", "1"};
    const QString path = folder.path() + QStringLiteral("/tallowick.cfg");
    ASSERT_TRUE(writeFile(path, crlfLines(lines)).ok());
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QList<QByteArray> rawBefore = raw.readAll().split('\n');
    raw.close();

    // The panel's own record, read from the folder when the dialog opens.
    SettingsRecord panelRecord;
    SettingsFile panelFile(panelRecord, log, errors, SettingsFile::Lines::PanelCopy);
    panelFile.setInstanceFolder(folder.path());
    SettingsDialog panel(SettingsDialog::Mode::ControlPanel, panelRecord, panelFile, errors);
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("maxQueryFails"))->text(), QStringLiteral("5"));
    EXPECT_TRUE(panel.findChild<QLineEdit*>(QStringLiteral("emailUser"))->isVisibleTo(&panel) == false);
    EXPECT_TRUE(panel.findChild<QLineEdit*>(QStringLiteral("emailPassword"))->isVisibleTo(&panel) == false);
    EXPECT_TRUE(panel.findChild<QCheckBox*>(QStringLiteral("affinityOnlyOnStart"))->isVisibleTo(&panel) == false);
    EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("affinityPageButton"))->isEnabled());

    panel.findChild<QLineEdit*>(QStringLiteral("maxClients"))->setText(QStringLiteral("12"));
    panel.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();

    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QList<QByteArray> rawAfter = raw.readAll().split('\n');
    ASSERT_GE(rawAfter.size(), 26);
    EXPECT_EQ(rawAfter[18], QByteArray("12\r"));
    for (int i = 23; i < 26; ++i)
        EXPECT_EQ(rawAfter[i], rawBefore[i]) << "line " << i + 1;
}

TEST_F(DialogFixture, PagesShowOneAtATime)
{
    open();
    EXPECT_EQ(dialog->currentPage(), SettingsDialog::General);
    button("emailPageButton")->click();
    EXPECT_EQ(dialog->currentPage(), SettingsDialog::Email);
    EXPECT_FALSE(button("advancedPageButton")->isVisibleTo(dialog.get()));
    EXPECT_EQ(button("affinityPageButton")->text(), QStringLiteral("Priority && Affinity"));
}
