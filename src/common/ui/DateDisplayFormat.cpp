#include "common/ui/DateDisplayFormat.h"

#include "common/EventLog.h"

namespace orva::widgets {

namespace {

// The Qt format of one strftime conversion; nullptr for one a date edit has no field for.
const char* fieldFor(char conversion)
{
    switch (conversion) {
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "MM";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'D': return "MM/dd/yy";
    case 'F': return "yyyy-MM-dd";
    default: return nullptr;
    }
}

} // namespace

QString DateDisplayFormat(const std::string& pattern)
{
    QString out;
    QString literal; // quoted, so that letters in it are not read as fields
    auto flush = [&] {
        if (literal.isEmpty())
            return;
        out += "'" + literal + "'";
        literal.clear();
    };
    const QString p = QString::fromStdString(pattern);
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] != '%') {
            if (p[i] == '\'')
                literal += "''";
            else
                literal += p[i];
            continue;
        }
        if (++i >= p.size())
            return "yyyy-MM-dd";
        if (p[i] == '%') {
            literal += '%';
            continue;
        }
        // glibc's flags and widths (%-d, %Ey, %Od) change how a number is written, not what.
        while (i < p.size() &&
               (p[i] == '-' || p[i] == '_' || p[i] == '0' || p[i] == '^' || p[i] == '#' || p[i] == 'E' || p[i] == 'O'))
            ++i;
        const char* field = i < p.size() ? fieldFor(char(p[i].unicode())) : nullptr;
        if (!field)
            return "yyyy-MM-dd";
        flush();
        out += field;
    }
    flush();
    return out.isEmpty() ? QString("yyyy-MM-dd") : out;
}

QString ShortDateDisplayFormat()
{
    return DateDisplayFormat(common::ShortDateFormat());
}

} // namespace orva::widgets
