#include "wayvane/verbose_engine_line.h"

namespace orvo::wayvane {

bool isVerboseEngineLine(QStringView line) {
    QStringView s = line;
    if (s.startsWith(u"\x1B[")) {
        s = s.sliced(2);
        // An escape whose closing "m" is missing leaves the text after "ESC[" as is.
        const qsizetype m = s.indexOf(u'm');
        if (m >= 0) s = s.sliced(m + 1);
    }
    return s.startsWith(u"DEBUG") || s.startsWith(u"TRACE");
}

}  // namespace orvo::wayvane
