/*
 * Turns language-file text into decoded INI sections and writes their values onto Qt objects.
 * TLangFile decodes each raw line through the code page of a Windows character set, then TIniFile
 * parses it. TLangSection reads one section by numbered keys and passes each value to the caption,
 * hint, column, item or text setters. CaptionOf/SetCaption and HintOf/SetHint pick the property by
 * the object's most specific class, so what is read and what is written always agree. A
 * TLangSection holds a reference to its TLangFile, which must outlive it.
 */
#include "LangFile.h"

#include "CodePage.h"
#include "QELConfig.h"
#include "TavixLangUtils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>

// Line by line, so that an overlong line is dropped before it is decoded.
TLangFile::TLangFile(const QString& path)
{
    QFile f(path);
    // Returns before ParseLines, so ini_ stays default-constructed.
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    int dropped = 0;
    // ReadLines counts the lines it skips in dropped, and that count is passed on to ParseLines.
    const std::vector<QByteArray> lines = TIniFile::ReadLines(f, &dropped);
    // The code page comes from the character set that LanguageCharset takes from the path, not
    // from the file's contents.
    const char* codePage = CodePageOfCharset(LanguageCharset(path));
    // The lambda captures only the code-page pointer; ParseLines gets it as the decoder for each
    // line.
    ini_.ParseLines(lines, [codePage](const QByteArray& line) { return DecodeCodePage(line, codePage); }, dropped);
}

TLangFile::TLangFile(const QByteArray& bytes, int charset)
{
    int dropped = 0;
    // Same steps as the path constructor, but the lines are split from bytes already in memory and
    // the character set is given.
    const std::vector<QByteArray> lines = TIniFile::SplitLines(bytes, &dropped);
    const char* codePage = CodePageOfCharset(charset);
    ini_.ParseLines(lines, [codePage](const QByteArray& line) { return DecodeCodePage(line, codePage); }, dropped);
}

std::unique_ptr<TLangFile> OpenLanguageFile(const TQELLanguage& language)
{
    // Only the switch decides: when it is on, a file object is always returned, even when
    // LanguageFile is empty or cannot be read.
    if (!language.ExternalLanguage)
        return nullptr;
    return std::make_unique<TLangFile>(language.LanguageFile);
}

// Keeps a reference to file, so the TLangFile must outlive this section. keyPrefix is read as
// Latin-1.
TLangSection::TLangSection(const TLangFile& file, const QString& section, const char* keyPrefix)
    : file_(file), section_(section), prefix_(QString::fromLatin1(keyPrefix))
{
}

bool TLangSection::Exists() const
{
    return file_.SectionExists(section_);
}

QString TLangSection::Key(int number) const
{
    // The number is zero-padded to at least four digits: prefix "FS" with 7 gives "FS0007", and
    // with 12345 gives "FS12345".
    return prefix_ + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

QString TLangSection::Value(int number, LangDefault d, const QString& current) const
{
    // With Keep the target's current text is the fallback, so a missing key leaves the target as
    // it is. With Empty the fallback is an empty string, so a missing key blanks it.
    return file_.Read(section_, Key(number), d == LangDefault::Keep ? current : QString());
}

void TLangSection::Caption(QObject* target, int number, LangDefault d) const
{
    // A null target, such as a control that was not found, is skipped before CaptionOf runs.
    if (target)
        SetCaption(target, Value(number, d, CaptionOf(target)));
}

void TLangSection::Hint(QObject* target, int number, LangDefault d) const
{
    if (target)
        SetHint(target, Value(number, d, HintOf(target)));
}

void TLangSection::Column(QAbstractItemView* view, int column, int number, LangDefault d) const
{
    // A missing view or model, or a column outside 0..columnCount-1, leaves the header untouched.
    if (!view || !view->model() || column < 0 || column >= view->model()->columnCount())
        return;
    const QString current = view->model()->headerData(column, Qt::Horizontal).toString();
    view->model()->setHeaderData(column, Qt::Horizontal, Value(number, d, current));
}

void TLangSection::Item(QComboBox* combo, int index, int number, LangDefault d) const
{
    // Indices outside 0..count-1, including the -1 of an empty combo box, are ignored.
    if (combo && index >= 0 && index < combo->count())
        combo->setItemText(index, Value(number, d, combo->itemText(index)));
}

void TLangSection::Text(QString& target, int number, LangDefault d) const
{
    target = Value(number, d, target);
}

namespace {

// A page of a tab widget has its caption on the tab.
QTabWidget* TabOwner(const QWidget* page, int* index)
{
    // Walks up the ancestors and stops at the first QTabWidget. The page counts only if that tab
    // widget lists it as one of its own pages; otherwise null comes back and the caller uses the
    // window title.
    for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            *index = tabs->indexOf(const_cast<QWidget*>(page));
            return *index >= 0 ? tabs : nullptr;
        }
    return nullptr;
}

} // namespace

// Checks run from the most specific class down. QMenu and the control classes are tested before
// the plain QWidget case, which each of them would also match. A null target yields an empty
// string.
QString CaptionOf(const QObject* target)
{
    if (auto* a = qobject_cast<const QAction*>(target))
        return a->text();
    if (auto* m = qobject_cast<const QMenu*>(target))
        return m->title();
    if (auto* g = qobject_cast<const QGroupBox*>(target))
        return g->title();
    if (auto* l = qobject_cast<const QLabel*>(target))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(target))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(target))
        return e->text();
    // A widget that is a tab page reads its tab's text rather than its window title.
    if (auto* w = qobject_cast<const QWidget*>(target)) {
        int index = -1;
        if (QTabWidget* tabs = TabOwner(w, &index))
            return tabs->tabText(index);
        return w->windowTitle();
    }
    return QString();
}

// Uses the same order as CaptionOf, so a caption that is read and then written lands on the same
// property.
void SetCaption(QObject* target, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(target))
        a->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(target))
        m->setTitle(text);
    else if (auto* g = qobject_cast<QGroupBox*>(target))
        g->setTitle(text);
    else if (auto* l = qobject_cast<QLabel*>(target))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(target))
        b->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(target))
        e->setText(text);
    else if (auto* w = qobject_cast<QWidget*>(target)) {
        int index = -1;
        if (QTabWidget* tabs = TabOwner(w, &index))
            tabs->setTabText(index, text);
        else
            w->setWindowTitle(text);
    }
}

QString HintOf(const QObject* target)
{
    // QAction::toolTip returns the text when no tooltip has been set, so a tooltip equal to the
    // text is read as no hint of its own. Menus are checked the same way through their menu
    // action.
    if (auto* a = qobject_cast<const QAction*>(target))
        return a->toolTip() == a->text() ? QString() : a->toolTip();
    if (auto* m = qobject_cast<const QMenu*>(target))
        return m->menuAction()->toolTip() == m->title() ? QString() : m->menuAction()->toolTip();
    if (auto* w = qobject_cast<const QWidget*>(target))
        return w->toolTip();
    return QString();
}

void SetHint(QObject* target, const QString& text)
{
    // Actions and menus get the text as both tooltip and status tip. Other widgets get it only as
    // a tooltip. Any other object is ignored.
    if (auto* a = qobject_cast<QAction*>(target)) {
        a->setToolTip(text);
        a->setStatusTip(text);
    } else if (auto* m = qobject_cast<QMenu*>(target)) {
        m->menuAction()->setToolTip(text);
        m->menuAction()->setStatusTip(text);
    } else if (auto* w = qobject_cast<QWidget*>(target)) {
        w->setToolTip(text);
    }
}

QString CheckedFormat(const QString& english, const QString& translated)
{
    // Matches a printf conversion with optional flags, width and precision. Group 1 is the
    // conversion letter, or % for "%%".
    static const QRegularExpression placeholder(QStringLiteral("%[-+ #0]*[0-9]*(?:\\.[0-9]+)?([a-zA-Z%])"));
    // Concatenates the conversion letters in order: "%5.2f of %d" gives "fd".
    auto kinds = [](const QString& s) {
        QString k;
        for (auto it = placeholder.globalMatch(s); it.hasNext();)
            k += it.next().captured(1);
        return k;
    };
    // Any difference in the letters or their order selects the English text. For example, English
    // "%d of %d" gives "dd" and a translation "%s of %d" gives "sd", so the English is returned.
    return kinds(english) == kinds(translated) ? translated : english;
}
