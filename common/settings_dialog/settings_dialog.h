// The settings dialog "Tallowick Config": five pages of controls bound to a settings record.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <vector>

#include <QDialog>

#include "common/settings/settings_record.h"

class ErrorReport;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class RangedBox;
class SettingsFile;

/// The running server's processors as the supervisor sees them; empty under the control panel.
struct AffinityLink {
    /// Applies settings line 16 to the running server and refreshes both masks.
    std::function<void()> applyAffinity;
    /// Processors present, and those the server now runs on; 0 until a server has run.
    std::function<quint32()> systemMask;
    std::function<quint32()> processMask;
};

/// The supervisor edits its live record; the control panel a record read from an instance folder.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        Supervisor,    // the live record, all 26 lines
        ControlPanel,  // read from the file on opening, lines 1 to 23
    };
    enum Page { General, Affinity, Linux, QueryChecks, Email, Advanced };

    /// Loads every control from the record (in control-panel mode the file is read first).
    SettingsDialog(Mode mode, SettingsRecord& record, SettingsFile& file, ErrorReport& errors,
                   AffinityLink affinity = {}, QWidget* parent = nullptr);

    /// The page buttons: hide every page, show one ("Advanced" shows none).
    void showPage(Page page);
    Page currentPage() const { return m_page; }

    static constexpr int kCpus = 20;

private:
    // Pages (settings_dialog_pages.cpp).
    void buildGeneralPage(QWidget* page);
    void buildAffinityPage(QWidget* page);
    void buildLinuxPage(QWidget* page);
    void buildQueryPage(QWidget* page);
    void buildEmailPage(QWidget* page);

    void fillControls();
    void bindControls();
    void saveAndClose();

    void showWindowModeCaption();
    void cycleWindowMode();
    void refreshCpuBoxes();
    void onCpuToggled(int n);
    void onAllCpusToggled();
    void updateQueryFailTimes();

    // Number boxes take values of their range only; the line below a box says the range.
    void addRangeLine(QVBoxLayout* layout, QLineEdit* box);
    void bindNumberBoxes();
    void addRangedBox(QLineEdit* box, const QString& what, double min, double max, const QString& unit,
                      std::function<double()> stored, std::function<void(double)> store);
    bool allNumbersValid() const;
    // A line the command line set for this run: the control shows the file's value, a note the run's.
    QLabel* addOverrideNote(QVBoxLayout* layout, int line);
    void showOverrideNotes();
    void userSetLine(int line);
    QLabel* nextStartNote(QWidget* parent);

    Mode m_mode;
    SettingsRecord& m_record;
    SettingsFile& m_file;
    ErrorReport& m_errors;
    AffinityLink m_affinity;
    Page m_page = General;
    // Set while the CPU boxes are being set from the masks, so their toggles store nothing.
    bool m_refreshingCpus = false;

    QStackedWidget* m_pages = nullptr;
    std::array<QPushButton*, 6> m_pageButtons{};

    QCheckBox* m_startMinimized = nullptr;
    QPushButton* m_windowModeButton = nullptr;
    QCheckBox* m_writeLogFile = nullptr;
    QCheckBox* m_frozenCheckOff = nullptr;
    QLineEdit* m_loopCrashes = nullptr;
    QLineEdit* m_loopMinutes = nullptr;
    QLineEdit* m_startupDelay = nullptr;
    QLineEdit* m_restartMinutes = nullptr;
    QLineEdit* m_restartDelay = nullptr;
    QLineEdit* m_checkInterval = nullptr;

    QButtonGroup* m_priorityGroup = nullptr;
    QCheckBox* m_softStartOff = nullptr;
    QCheckBox* m_affinityOnlyOnStart = nullptr;
    QLabel* m_affinityOnlyOnStartLabel = nullptr;
    std::array<QCheckBox*, kCpus> m_cpuBoxes{};
    QCheckBox* m_allCpus = nullptr;

    QLineEdit* m_linuxHost = nullptr;
    QLineEdit* m_telnetUser = nullptr;
    QLineEdit* m_telnetPassword = nullptr;

    QCheckBox* m_queryDisabled = nullptr;
    QCheckBox* m_allowPublicServers = nullptr;
    QLineEdit* m_maxClients = nullptr;
    QLineEdit* m_maxQueryFails = nullptr;
    QLineEdit* m_startupQueryFailTime = nullptr;
    QLineEdit* m_queryFailTime = nullptr;

    QLineEdit* m_smtpServer = nullptr;
    QLineEdit* m_emailAddress = nullptr;
    QCheckBox* m_emailLog = nullptr;
    QWidget* m_mailLogin = nullptr;
    QLineEdit* m_emailUser = nullptr;
    QLineEdit* m_emailPassword = nullptr;

    QLabel* m_loadedFileLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QPushButton* m_saveButton = nullptr;
    std::map<QLineEdit*, QLabel*> m_rangeLines;
    std::vector<RangedBox*> m_rangedBoxes;
    std::map<int, QLabel*> m_overrideNotes;
};
