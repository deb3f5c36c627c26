#include "views/view_util.h"

#include <QFile>
#include <exception>

#include "core/errors.h"
#include "platform/codepage.h"
#include "shell/number_text.h"
#include "shell/prompts.h"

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
    return 0;
  }
  return *value;
}

bool FieldChecks::Report(Prompts& prompts, QWidget* owner) const {
  if (Ok()) return true;
  prompts.Message(owner, error_);
  return false;
}

bool Guarded(Prompts& prompts, QWidget* owner, const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    prompts.Message(owner, QString::fromUtf8(e.what()));
    return false;
  }
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string ToDocText(const QString& text, bool* lossy) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), lossy);
}

QString FromDocText(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

}  // namespace view_util
