#pragma once

#include "app/shell/glyph.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace orvo {

class AppLocalizations;
struct ThemeData;

// One row of the landing's readiness panel.
struct LandingCheck {
    QString id;             // "app", "account", "privacy", "simulation"
    Glyph icon;
    QString fallbackLabel;  // the English label, for a view without localized strings
};

// The four checks in display order.
const QList<LandingCheck> &landingChecks();

// The check's label in the view's language; the fallback label without strings.
QString landingCheckLabel(const LandingCheck &check, const AppLocalizations *strings);

// How a check's circle looks in one state and theme.
struct LandingCheckLook {
    QColor icon;
    QColor border;
    QColor fill;
};
LandingCheckLook landingCheckLook(const ThemeData &theme, bool ready);
// Every colour moved the fraction t of the way from a to b.
LandingCheckLook lerpLook(const LandingCheckLook &a, const LandingCheckLook &b, qreal t);

// One check: a circle holding its icon, keyed "landing-check-<id>", its label as the
// accessible name and "ready" or "waiting" as the accessible description. A change of
// state moves between the two looks over Timings::landingCheckChange.
class LandingCheckIcon : public QWidget {
    Q_OBJECT

public:
    explicit LandingCheckIcon(const LandingCheck &check, QWidget *parent = nullptr);

    const LandingCheck &check() const { return check_; }
    bool isReady() const { return ready_; }
    void setReady(bool ready);
    void setLabel(const QString &label);
    // Takes the theme's looks; a running change goes on towards the new target.
    void applyTheme(const ThemeData &theme);
    // The look being drawn.
    const LandingCheckLook &look() const { return shown_; }
    QVariantAnimation *animation() const { return animation_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LandingCheck check_;
    bool ready_ = false;
    LandingCheckLook waitingLook_;
    LandingCheckLook readyLook_;
    LandingCheckLook from_;
    LandingCheckLook shown_;
    QVariantAnimation *animation_;
};

// The readiness panel, keyed "landing-icon-status": the checks in a centred row that
// wraps, in a rounded translucent box. It draws no text.
class LandingStatusPanel : public QWidget {
    Q_OBJECT

public:
    explicit LandingStatusPanel(QWidget *parent = nullptr);

    LandingCheckIcon *icon(const QString &id) const;
    const QList<LandingCheckIcon *> &icons() const { return icons_; }
    void retranslate(const AppLocalizations *strings);
    void applyTheme(const ThemeData &theme);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The icons' rows for this width: how many fit in one row.
    int perRow(int width) const;
    void place();

    QList<LandingCheckIcon *> icons_;
    QColor fill_;
    QColor border_;
};

}  // namespace orvo
