#pragma once

// The wallet's transaction filter: three chips, "all", "credit" and "debit", one of them
// selected.

#include <QtWidgets/QPushButton>

#include <array>
#include <functional>

namespace orvo {

class AppLocalizations;
struct ThemeData;

// A pill that shows whether its filter is the selected one: outlined and semibold in the
// accent colour on the selected background while selected, plain otherwise.
class TransactionFilterChip : public QPushButton {
public:
    // value is the filter the chip stands for; onSelected runs with it when it is tapped.
    TransactionFilterChip(const QString &value, std::function<void(const QString &)> onSelected);

    const QString &value() const { return value_; }
    void setSelected(bool selected) { setChecked(selected); }
    void setColours(const ThemeData &t, const QColor &accent, const QColor &selectedBackground);

private:
    QString value_;
};

class TransactionFilterBar : public QWidget {
public:
    explicit TransactionFilterBar(std::function<void(const QString &)> onSelected);

    void setTexts(const AppLocalizations &l10n);
    void applyTheme(const ThemeData &t);
    // Selects the chip of this filter.
    void setFilter(const QString &filter);

private:
    std::array<TransactionFilterChip *, 3> chips_{};
};

}  // namespace orvo
