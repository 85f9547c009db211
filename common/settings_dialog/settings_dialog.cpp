// Settings dialog: each control stores its setting as it changes; bad input is corrected in its box.
#include "common/settings_dialog/settings_dialog.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/settings/number_text.h"
#include "common/settings/settings_file.h"
#include "common/settings/settings_limits.h"
#include "common/settings_dialog/ranged_box.h"
#include "platform/error_report.h"

namespace {

constexpr int kStartupQueryFails = 40;

}  // namespace

SettingsDialog::SettingsDialog(Mode mode, SettingsRecord& record, SettingsFile& file, ErrorReport& errors,
                               AffinityLink affinity, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_record(record), m_file(file), m_errors(errors), m_affinity(std::move(affinity))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Tallowick Config"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    const char* pageNames[] = {"generalPageButton", "affinityPageButton", "linuxPageButton",
                               "queryPageButton",   "emailPageButton",    "advancedPageButton"};
    const char* pageCaptions[] = {"General", "Priority && Affinity", "Linux", "Query Checking", "Email", "Advanced"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(pageCaptions[i]), this);
        b->setObjectName(QLatin1String(pageNames[i]));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        connect(b, &QPushButton::clicked, this, [this, i] { showPage(static_cast<Page>(i)); });
        buttons->addWidget(b);
        m_pageButtons[static_cast<size_t>(i)] = b;
    }
    m_pageButtons[Advanced]->setVisible(false);
    m_pageButtons[Advanced]->setEnabled(false);
    buttons->addStretch(1);
    middle->addLayout(buttons);

    m_pages = new QStackedWidget(this);
    QWidget* pages[6];
    for (QWidget*& p : pages) {
        p = new QWidget(m_pages);
        m_pages->addWidget(p);
    }
    buildGeneralPage(pages[General]);
    buildAffinityPage(pages[Affinity]);
    buildLinuxPage(pages[Linux]);
    buildQueryPage(pages[QueryChecks]);
    buildEmailPage(pages[Email]);
    middle->addWidget(m_pages, 1);
    outer->addLayout(middle, 1);

    m_loadedFileLabel = new QLabel(this);
    m_loadedFileLabel->setObjectName(QStringLiteral("loadedFileLabel"));
    m_loadedFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    outer->addWidget(m_loadedFileLabel);
    outer->addWidget(m_hintLabel);
    auto* bottom = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("&Save to CFG file"), this);
    m_saveButton = save;
    save->setObjectName(QStringLiteral("saveButton"));
    auto* cancel = new QPushButton(QStringLiteral("E&xit without saving"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    bottom->addStretch(1);
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
    connect(save, &QPushButton::clicked, this, &SettingsDialog::saveAndClose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_mode == Mode::ControlPanel) {
        // The panel neither shows nor edits lines 24 to 26.
        m_mailLogin->setVisible(false);
        m_affinityOnlyOnStart->setVisible(false);
        m_affinityOnlyOnStartLabel->setVisible(false);
    }

    fillControls();
    bindControls();
}

void SettingsDialog::saveAndClose()
{
    // Reached with a box out of range only by a key that skips the disabled button's check.
    if (!allNumbersValid()) {
        for (RangedBox* b : m_rangedBoxes)
            if (!b->valid())
                b->showStored();
        m_hintLabel->setText(QStringLiteral("Not saved: the boxes out of range show the stored values again"));
        return;
    }
    m_file.save();
    accept();
}

void SettingsDialog::fillControls()
{
    // Filling the boxes changes nothing: the handlers are connected afterwards, so opening the
    // dialog neither rewrites a value nor empties the loop-crash list.
    if (m_mode == Mode::ControlPanel)
        m_file.load();
    // What Save would write: the command line's overrides of this run are not the file's values.
    const SettingsRecord r = m_file.recordToSave();
    m_loadedFileLabel->setText(m_file.loadedFileText());
    m_startMinimized->setChecked(r.startMinimized != 0);
    showWindowModeCaption();
    m_writeLogFile->setChecked(r.writeLogFile != 0);
    m_queryDisabled->setChecked(r.queryDisabled != 0);
    m_allowPublicServers->setChecked(r.allowPublicServers != 0);
    m_maxClients->setText(numberText(r.maxClients));
    m_restartMinutes->setText(numberText(r.restartMins));
    m_restartDelay->setText(numberText(r.restartDelay));
    m_linuxHost->setText(r.linuxHost);
    m_telnetPassword->setText(r.telnetPassword);
    m_telnetUser->setText(r.telnetUser);

    m_priorityGroup->setExclusive(false);
    for (QAbstractButton* b : m_priorityGroup->buttons())
        b->setChecked(m_priorityGroup->id(b) == r.priority);
    m_priorityGroup->setExclusive(true);

    m_maxQueryFails->setText(numberText(r.maxQueryFails));
    m_checkInterval->setText(numberText(r.checkIntervalMs / 1000.0));
    m_frozenCheckOff->setChecked(r.frozenCheckOff != 0);
    m_smtpServer->setText(r.smtpServer);
    m_emailAddress->setText(r.emailAddress);
    m_emailUser->setText(r.emailUser);
    m_emailPassword->setText(r.emailPassword);
    m_loopMinutes->setText(numberText(r.loopMins));
    m_loopCrashes->setText(numberText(r.loopCrashes));

    m_refreshingCpus = true;
    refreshCpuBoxes();
    m_refreshingCpus = false;

    m_startupDelay->setText(numberText(r.startupDelay));
    m_softStartOff->setChecked(r.softStartOff != 0);
    m_affinityOnlyOnStart->setChecked(r.cpuAffinityOnlyOnStart != 0);
    m_emailLog->setChecked(r.emailLog != 0);
    updateQueryFailTimes();

    showOverrideNotes();
    showPage(General);
    // Priority and affinity act on a running server: reachable once the supervisor has started one.
    m_pageButtons[Affinity]->setEnabled(m_affinity.systemMask && m_affinity.systemMask() != 0);
}

void SettingsDialog::bindControls()
{
    const auto bindBox = [this](QCheckBox* box, auto field, int line = 0) {
        connect(box, &QCheckBox::toggled, this, [this, field, line](bool on) {
            m_record.*field = on ? 1 : 0;
            if (line != 0)
                userSetLine(line);
        });
    };
    bindBox(m_startMinimized, &SettingsRecord::startMinimized);
    bindBox(m_writeLogFile, &SettingsRecord::writeLogFile, SettingsFile::WriteLogLine);
    bindBox(m_frozenCheckOff, &SettingsRecord::frozenCheckOff);
    bindBox(m_softStartOff, &SettingsRecord::softStartOff);
    bindBox(m_affinityOnlyOnStart, &SettingsRecord::cpuAffinityOnlyOnStart);
    bindBox(m_queryDisabled, &SettingsRecord::queryDisabled);
    bindBox(m_allowPublicServers, &SettingsRecord::allowPublicServers);
    bindBox(m_emailLog, &SettingsRecord::emailLog);

    const auto bindText = [this](QLineEdit* box, QString SettingsRecord::*field) {
        connect(box, &QLineEdit::textChanged, this, [this, field](const QString& text) { m_record.*field = text; });
    };
    bindText(m_linuxHost, &SettingsRecord::linuxHost);
    bindText(m_telnetUser, &SettingsRecord::telnetUser);
    bindText(m_telnetPassword, &SettingsRecord::telnetPassword);
    bindText(m_smtpServer, &SettingsRecord::smtpServer);
    bindText(m_emailAddress, &SettingsRecord::emailAddress);
    bindText(m_emailUser, &SettingsRecord::emailUser);
    bindText(m_emailPassword, &SettingsRecord::emailPassword);

    bindNumberBoxes();

    connect(m_priorityGroup, &QButtonGroup::idClicked, this, [this](int code) {
        m_record.priority = code;
        userSetLine(SettingsFile::PriorityLine);
    });
    connect(m_windowModeButton, &QPushButton::clicked, this, &SettingsDialog::cycleWindowMode);
    for (int n = 1; n <= kCpus; ++n)
        connect(m_cpuBoxes[static_cast<size_t>(n - 1)], &QCheckBox::toggled, this, [this, n] { onCpuToggled(n); });
    connect(m_allCpus, &QCheckBox::toggled, this, &SettingsDialog::onAllCpusToggled);
}

void SettingsDialog::showPage(Page page)
{
    m_page = page;
    if (page == Advanced) {
        m_pages->setVisible(false);
        return;
    }
    m_pages->setVisible(true);
    m_pages->setCurrentIndex(page);
    m_pageButtons[static_cast<size_t>(page)]->setChecked(true);
}

void SettingsDialog::showWindowModeCaption()
{
    switch (m_record.serverWindowMode) {
    case 0: m_windowModeButton->setText(QStringLiteral("Normal")); break;
    case 1: m_windowModeButton->setText(QStringLiteral("Minimized")); break;
    case 2: m_windowModeButton->setText(QStringLiteral("Hidden")); break;
    default: break;
    }
}

void SettingsDialog::cycleWindowMode()
{
    const int next = m_record.serverWindowMode + 1;
    m_record.serverWindowMode = static_cast<uint8_t>(next > 2 ? 0 : next);
    showWindowModeCaption();
}

void SettingsDialog::refreshCpuBoxes()
{
    const quint32 system = m_affinity.systemMask ? m_affinity.systemMask() : 0;
    const quint32 process = m_affinity.processMask ? m_affinity.processMask() : 0;
    for (int n = 1; n <= kCpus; ++n) {
        const quint32 bit = 1u << (n - 1);
        QCheckBox* box = m_cpuBoxes[static_cast<size_t>(n - 1)];
        box->setEnabled((system & bit) != 0 && m_record.cpuAffinity > 0);
        if (box->isEnabled())
            box->setChecked((process & bit) != 0);
    }
    m_allCpus->setChecked(m_record.cpuAffinity == 0);
}

void SettingsDialog::onCpuToggled(int n)
{
    if (m_refreshingCpus)
        return;
    m_refreshingCpus = true;
    const qint32 bit = static_cast<qint32>(1u << (n - 1));
    if (m_cpuBoxes[static_cast<size_t>(n - 1)]->isChecked())
        m_record.cpuAffinity |= bit;
    else
        m_record.cpuAffinity ^= bit;
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    refreshCpuBoxes();
    m_refreshingCpus = false;
}

void SettingsDialog::onAllCpusToggled()
{
    if (m_refreshingCpus)
        return;
    m_refreshingCpus = true;
    if (m_allCpus->isChecked())
        m_record.cpuAffinity = 0;
    else
        m_record.cpuAffinity = static_cast<qint32>(m_affinity.systemMask ? m_affinity.systemMask() : 0);
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    refreshCpuBoxes();
    m_refreshingCpus = false;
}

void SettingsDialog::updateQueryFailTimes()
{
    const double seconds = m_record.checkIntervalMs / 1000.0;
    const QString failTime = numberText(seconds * m_record.maxQueryFails);
    m_queryFailTime->setText(failTime);
    m_startupQueryFailTime->setText(m_record.maxQueryFails >= kStartupQueryFails ? failTime
                                                                             : numberText(seconds * kStartupQueryFails));
}

void SettingsDialog::addRangeLine(QVBoxLayout* layout, QLineEdit* box)
{
    auto* line = new QLabel(box->parentWidget());
    line->setObjectName(box->objectName() + QStringLiteral("Range"));
    layout->addWidget(line);
    m_rangeLines[box] = line;
}

void SettingsDialog::addRangedBox(QLineEdit* box, const QString& what, double min, double max, const QString& unit,
                                  std::function<double()> stored, std::function<void(double)> store)
{
    auto* ranged = new RangedBox(box, m_rangeLines.at(box), {what, min, max, unit}, std::move(stored), std::move(store), this);
    connect(ranged, &RangedBox::validityChanged, this, [this] {
        m_saveButton->setEnabled(allNumbersValid());
        if (allNumbersValid())
            m_hintLabel->clear();
    });
    m_rangedBoxes.push_back(ranged);
}

bool SettingsDialog::allNumbersValid() const
{
    return std::all_of(m_rangedBoxes.begin(), m_rangedBoxes.end(), [](const RangedBox* b) { return b->valid(); });
}

void SettingsDialog::bindNumberBoxes()
{
    SettingsRecord& r = m_record;
    const auto whole = [](double n) { return roundHalfEven(n); };
    addRangedBox(m_checkInterval, QStringLiteral("Check interval"), kMinCheckIntervalMs / 1000.0,
                 kMaxCheckIntervalMs / 1000.0, QStringLiteral("seconds"), [&r] { return r.checkIntervalMs / 1000.0; },
                 [this, &r](double s) {
                     r.checkIntervalMs = static_cast<qint32>(roundHalfEven(s * 1000.0));
                     updateQueryFailTimes();
                 });
    addRangedBox(m_restartDelay, QStringLiteral("Restart delay"), 0, kMaxDelaySeconds, QStringLiteral("seconds"),
                 [&r] { return double(r.restartDelay); }, [this, &r, whole](double n) {
                     r.restartDelay = static_cast<qint16>(whole(n));
                     userSetLine(SettingsFile::RestartDelayLine);
                 });
    addRangedBox(m_startupDelay, QStringLiteral("Start-up delay"), 0, kMaxDelaySeconds, QStringLiteral("seconds"),
                 [&r] { return double(r.startupDelay); }, [&r, whole](double n) { r.startupDelay = static_cast<qint16>(whole(n)); });
    addRangedBox(m_restartMinutes, QStringLiteral("Forced restart"), 0, kMaxRestartMinutes, QStringLiteral("minutes"),
                 [&r] { return double(r.restartMins); }, [this, &r, whole](double n) {
                     r.restartMins = static_cast<qint32>(whole(n));
                     userSetLine(SettingsFile::RestartMinsLine);
                 });
    addRangedBox(m_loopCrashes, QStringLiteral("Crashes"), 0, kMaxLoopCrashes, QString(),
                 [&r] { return double(r.loopCrashes); }, [this, &r, whole](double n) {
                     r.loopCrashes = static_cast<qint16>(whole(n));
                     if (r.loopCrashes > 0 && m_file.loopCrashesChanged)
                         m_file.loopCrashesChanged(r.loopCrashes + 1);
                 });
    addRangedBox(m_loopMinutes, QStringLiteral("Minutes"), 0, kMaxLoopMinutes, QStringLiteral("minutes"),
                 [&r] { return double(r.loopMins); }, [&r, whole](double n) { r.loopMins = static_cast<qint16>(whole(n)); });
    addRangedBox(m_maxClients, QStringLiteral("Max clients"), 0, kMaxClientsLimit, QString(),
                 [&r] { return double(r.maxClients); }, [&r, whole](double n) { r.maxClients = static_cast<quint8>(whole(n)); });
    addRangedBox(m_maxQueryFails, QStringLiteral("Query fails"), 1, kMaxQueryFailsLimit, QString(),
                 [&r] { return double(r.maxQueryFails); }, [this, &r, whole](double n) {
                     r.maxQueryFails = static_cast<quint8>(std::max(1.0, whole(n)));
                     updateQueryFailTimes();
                 });
}

QLabel* SettingsDialog::addOverrideNote(QVBoxLayout* layout, int line)
{
    auto* note = new QLabel(layout->parentWidget());
    note->setObjectName(QStringLiteral("overrideNote%1").arg(line));
    note->setWordWrap(true);
    note->setVisible(false);
    layout->addWidget(note);
    m_overrideNotes[line] = note;
    return note;
}

void SettingsDialog::showOverrideNotes()
{
    const auto priorityName = [this] {
        for (QAbstractButton* b : m_priorityGroup->buttons())
            if (m_priorityGroup->id(b) == m_record.priority)
                return b->text();
        return numberText(m_record.priority);
    };
    for (const auto& [line, note] : m_overrideNotes) {
        QString value;
        switch (line) {
        case SettingsFile::WriteLogLine: value = m_record.writeLogFile ? QStringLiteral("on") : QStringLiteral("off"); break;
        case SettingsFile::PriorityLine: value = priorityName(); break;
        case SettingsFile::RestartMinsLine: value = numberText(m_record.restartMins); break;
        case SettingsFile::RestartDelayLine: value = numberText(m_record.restartDelay); break;
        default: break;
        }
        note->setText(QStringLiteral("This run: %1, set on the command line. The box shows the file's value, "
                                     "which Save keeps unless you change it here.")
                          .arg(value));
        note->setVisible(m_file.overridden(line));
    }
}

void SettingsDialog::userSetLine(int line)
{
    m_file.dropOverride(line);
    if (const auto it = m_overrideNotes.find(line); it != m_overrideNotes.end())
        it->second->setVisible(false);
}

QLabel* SettingsDialog::nextStartNote(QWidget* parent)
{
    auto* note = new QLabel(QStringLiteral("(applies at the next start)"), parent);
    // Set apart by its slant, not by a fainter colour, which would be hard to read.
    QFont quiet = note->font();
    quiet.setItalic(true);
    note->setFont(quiet);
    return note;
}
