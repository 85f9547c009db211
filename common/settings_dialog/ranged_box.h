// A number box of the settings dialog that takes only values of its range.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;

/// A value out of range is never stored: the box gets a red frame and the line below it says
/// the range; when editing ends the box goes back to the stored value.
class RangedBox : public QObject {
    Q_OBJECT
public:
    struct Range {
        QString what;  // "Max clients"
        double min;
        double max;
        QString unit;  // "seconds", or empty
    };

    RangedBox(QLineEdit* box, QLabel* message, Range range, std::function<double()> stored,
              std::function<void(double)> store, QObject* parent);

    bool valid() const { return m_valid; }
    /// Puts the stored value back into the box; the message stays to say why.
    void showStored();
    QString rangeText() const;

signals:
    void validityChanged();

private:
    void edited();
    void finished();
    void setValid(bool valid);

    QLineEdit* m_box;
    QLabel* m_message;
    Range m_range;
    std::function<double()> m_stored;
    std::function<void(double)> m_store;
    bool m_valid = true;
    bool m_restoring = false;
};
