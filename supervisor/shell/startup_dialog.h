// The autorun dialog "Startup": six slots, Save, Clear Slot, Ok.
#pragma once

#include <array>

#include <QDialog>

#include "supervisor/config/autorun_slots.h"

class QLabel;
class QRadioButton;
class Supervisor;

class StartupDialog : public QDialog {
    Q_OBJECT
public:
    /// `program` is the supervisor's executable, which the slots start.
    StartupDialog(Supervisor& engine, RegistryStore& registry, Autorun& autostart, QString program,
                  QWidget* parent = nullptr);

    /// The selected slot, 1 to 6.
    int selectedSlot() const;
    void selectSlot(int slot);
    void readSlots();
    void saveSlot();
    void clearSlot();

private:
    void fitHeight();

    Supervisor& m_engine;
    AutorunSlots m_slots;
    QString m_program;
    std::array<QRadioButton*, autorun::kSlots> m_options{};
    QLabel* m_problem;
};
