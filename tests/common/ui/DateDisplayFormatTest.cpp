#include "common/ui/DateDisplayFormat.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QtTest>

#include <clocale>
#include <langinfo.h>

using orva::widgets::DateDisplayFormat;

// The browser's date edits show a date as the lists and the log lines do: the same day reads
// the same through the strftime pattern and through the Qt format made from it.
class DateDisplayFormatTest : public QObject {
    Q_OBJECT
private slots:
    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("format");
        QTest::newRow("C") << "%m/%d/%y"
                           << "MM'/'dd'/'yy";
        QTest::newRow("de_DE") << "%d.%m.%Y"
                               << "dd'.'MM'.'yyyy";
        QTest::newRow("ISO") << "%F"
                             << "yyyy-MM-dd";
        QTest::newRow("ja_JP") << "%Y年%m月%d日"
                               << "yyyy'年'MM'月'dd'日'";
        QTest::newRow("letters and a quote") << "%e de %B, %Y's"
                                             << "d' de 'MMMM', 'yyyy'''s'";
        QTest::newRow("a time field has no place") << "%d.%m.%Y %H"
                                                   << "yyyy-MM-dd";
        QTest::newRow("a lone percent") << "%d.%"
                                        << "yyyy-MM-dd";
        QTest::newRow("empty") << ""
                               << "yyyy-MM-dd";
    }

    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, format);
        QCOMPARE(DateDisplayFormat(pattern.toStdString()), format);
    }

    // strftime and QDate agree on the day for every pattern a date edit can show.
    void sameTextAsStrftime()
    {
        const double day = orva::platform::EncodeDate(2026, 12, 4);
        const QDate date(2026, 12, 4);
        for (const char* pattern : {"%m/%d/%y", "%d.%m.%Y", "%F", "%D", "%Y年%m月%d日", "%e-%m-%Y"}) {
            const QString shown = QLocale::c().toString(date, DateDisplayFormat(pattern));
            const std::string written = orva::platform::FormatDateTime(pattern, day);
            QCOMPARE(shown.trimmed(), QString::fromStdString(written).trimmed());
        }
    }
};

QTEST_MAIN(DateDisplayFormatTest)
#include "DateDisplayFormatTest.moc"
