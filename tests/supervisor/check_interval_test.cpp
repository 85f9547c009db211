// The check interval has one range wherever it is given: the settings file, the settings dialog
// and the web form's Check field. Each value, set by each road and then saved and read back as
// the next start reads it, gives the same interval.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "common/settings/settings_file.h"
#include "common/settings_dialog/settings_dialog.h"
#include "common/text/text_files.h"
#include "platform/fake/fakes.h"
#include "supervisor/web/form_fields.h"

namespace {

constexpr int kBefore = 10000;  // the interval in force before each value is given

struct Case {
    const char* seconds;
    int wantMs;  // kBefore where the value is refused; 5000 where the file reads it
    bool refused;
};

const Case kCases[] = {
    {"5", 5000, false},   {"7.5", 7500, false}, {"60", 60000, false}, {"4.99", kBefore, true}, {"2", kBefore, true},
    {"0", kBefore, true}, {"61", kBefore, true}, {"65", kBefore, true}, {"70", kBefore, true},  {"90", kBefore, true},
};

struct Instance {
    QTemporaryDir folder;
    SettingsRecord record;
    RecordingLog log;
    RecordingErrorReport errors;
    SettingsFile file{record, log, errors};

    Instance()
    {
        file.setInstanceFolder(folder.path());
        record.checkIntervalMs = kBefore;
        file.save();
    }
    /// What the next start reads.
    int readBack()
    {
        SettingsRecord next;
        SettingsFile nextFile(next, log, errors);
        nextFile.setInstanceFolder(folder.path());
        nextFile.load();
        return next.checkIntervalMs;
    }
};

}  // namespace

TEST(CheckInterval, OneRangeThroughFileDialogAndWebForm)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        const QString seconds = QString::fromLatin1(c.seconds);

        // The file, as a user edits line 7: a value outside the range reads as 5 and says why.
        {
            Instance i;
            QStringList lines = readLines(i.folder.path() + QStringLiteral("/tallowick.cfg")).value();
            lines[6] = seconds;
            ASSERT_TRUE(writeFile(i.folder.path() + QStringLiteral("/tallowick.cfg"), crlfLines(lines)).ok());
            i.file.load();
            EXPECT_EQ(i.record.checkIntervalMs, c.refused ? 5000 : c.wantMs);
            EXPECT_EQ(i.log.entries.join(QLatin1Char('\n')).contains(QStringLiteral("outside 5 to 60 seconds")), c.refused);
        }

        // The dialog: typed, then saved.
        {
            Instance i;
            SettingsDialog dialog(SettingsDialog::Mode::Supervisor, i.record, i.file, i.errors);
            auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("checkInterval"));
            box->setText(seconds);
            EXPECT_EQ(i.record.checkIntervalMs, c.wantMs);
            emit box->editingFinished();
            dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
            EXPECT_EQ(i.readBack(), c.wantMs);
        }

        // The web form's Check field, with SaveConfig=1.
        {
            Instance i;
            StagedSettings staged;
            staged.stage({QStringLiteral("CHECK"), seconds}, i.errors);
            staged.stage({QStringLiteral("SAVECONFIG"), QStringLiteral("1")}, i.errors);
            EXPECT_EQ(staged.refused, c.refused);
            if (applyStagedSettings(staged, 128 | 1024, i.record))
                i.file.save();
            EXPECT_EQ(i.record.checkIntervalMs, c.wantMs);
            EXPECT_EQ(i.readBack(), c.wantMs);
            EXPECT_EQ(i.errors.reports.join(QLatin1Char('\n')).contains(QStringLiteral("5 to 60 seconds")), c.refused);
        }
    }
}
