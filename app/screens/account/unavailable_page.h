#pragma once

// The page an account screen shows alone while no account holder is above it: the
// localized "Service unavailable", centred, in the theme's text colour.

#include "app/shell/page_scaffold.h"

namespace orvo {

class ServiceUnavailablePage : public PageScaffold {
    Q_OBJECT

public:
    // The line carries the key.
    explicit ServiceUnavailablePage(const QString &key, QWidget *parent = nullptr);
};

}  // namespace orvo
