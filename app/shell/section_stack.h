#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace orvo {

// A column whose children take its full width, one below the other, with a gap of
// `spacing` between consecutive children (none before the first or after the last).
// Children keep their own heights from the top; a hidden child takes no room and no gap.
class SectionStack : public QWidget {
    Q_OBJECT

public:
    explicit SectionStack(qreal spacing = 0, QWidget *parent = nullptr);
    SectionStack(const QList<QWidget *> &children, qreal spacing, QWidget *parent = nullptr);

    // Takes the child below the others.
    void addSection(QWidget *child);
    QList<QWidget *> sections() const;

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

private:
    QVBoxLayout *layout_;
    qreal spacing_;
};

}  // namespace orvo
