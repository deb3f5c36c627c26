#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CEntry;
class Prompts;
class QWidget;

// Small pieces the entry views share.
namespace view_util {

// A number text read into an integer field of range lo..hi (halves to even);
// nullopt when the rounded value does not fit.
std::optional<int64_t> ReadIntField(const QString& text, int64_t lo, int64_t hi);

// "<field> must be a number from <lo> to <hi>."
QString RangeMessage(const QString& field, int64_t lo, int64_t hi);

// A list of fields checked before anything is written: the first field that
// does not fit is reported and the command stores nothing.
class FieldChecks {
 public:
  // Returns the value (0 when it does not fit; Ok() is then false).
  int64_t Int(const QString& field, const QString& text, int64_t lo, int64_t hi);
  bool Ok() const { return error_.isEmpty(); }
  // Tells the user about the first field that did not fit; true when all fitted.
  bool Report(Prompts& prompts, QWidget* owner) const;
  // An entry's Index as "Index": on file it is the record's 16 bits (0..65535),
  // and a record without the index flag keeps none, so only 0 survives there.
  int64_t EntryIndex(const CEntry& entry, const QString& text);
  void Fail(const QString& message) {
    if (error_.isEmpty()) error_ = message;
  }

 private:
  QString error_;
};

inline const QString kLossyNameMessage =
    QStringLiteral("The name holds characters that cannot be stored in a model file; each was stored as \"?\".");

}  // namespace view_util
