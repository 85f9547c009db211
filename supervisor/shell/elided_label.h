// A one-line label that never widens its window: a text too long for it is cut with "..." and
// shown whole in the tip.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    /// Hides QLabel's: the tip follows the text.
    void setText(const QString& text);
    /// The tip the label shows while its text fits (the whole text is shown instead when cut).
    void setPlainTip(const QString& tip);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTip();

    Qt::TextElideMode m_mode;
    QString m_tip;
};
