/*
 * Turns the text of number fields into integers within a range. FieldChecks keeps the first
 * failure of several fields, so a command can check them all and then call Report once before it
 * writes.
 */
#include "views/view_util.h"

#include <exception>

#include "core/entry.h"
#include "common/errors.h"
#include "ui_common/number_text.h"
#include "ui_common/prompts.h"

namespace view_util {

std::optional<int64_t> ReadIntField(const QString& text, int64_t lo, int64_t hi) {
  const QByteArray utf8 = text.toUtf8();
  int64_t value = 0;
  if (!RoundToInt(ReadNumberText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))), lo, hi,
                  value))
    return std::nullopt;
  return value;
}

QString RangeMessage(const QString& field, int64_t lo, int64_t hi) {
  return QStringLiteral("%1 must be a number from %2 to %3.").arg(field).arg(lo).arg(hi);
}

int64_t FieldChecks::Int(const QString& field, const QString& text, int64_t lo, int64_t hi) {
  const auto value = ReadIntField(text, lo, hi);
  if (!value) {
    Fail(RangeMessage(field, lo, hi));
    // 0 can also be a valid value, so callers must ask Ok() or Report() and not judge by the
    // result.
    return 0;
  }
  return *value;
}

int64_t FieldChecks::EntryIndex(const CEntry& entry, const QString& text) {
  const QString field = QStringLiteral("Index");
  if (entry.IsIndexed()) return Int(field, text, 0, 0xFFFF);
  // The range 0 to 0 accepts what rounds to zero: 0.4 passes, 7 fails.
  const auto value = ReadIntField(text, 0, 0);
  if (!value) Fail(QStringLiteral("Index must be 0: this entry's record keeps no index."));
  return 0;
}

bool FieldChecks::Report(Prompts& prompts, QWidget* owner) const {
  if (Ok()) return true;
  prompts.Message(owner, error_);
  return false;
}

}  // namespace view_util
