#include "ui_common/ui_text.h"

#include <QFile>
#include <exception>

#include "platform/codepage.h"
#include "ui_common/prompts.h"

namespace ui {

QString FromDocText(const std::string& cp1252) {
  // The code page differs from Latin-1 only in 0x80..0x9F; most texts have
  // none of those and take the cheap path.
  for (char c : cp1252) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) return QString::fromStdString(Cp1252ToUtf8(cp1252));
  }
  return QString::fromLatin1(cp1252.data(), static_cast<qsizetype>(cp1252.size()));
}

std::string ToDocText(const QString& text, bool* lossy) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), lossy);
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool Guarded(Prompts& prompts, QWidget* owner, const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    prompts.Message(owner, QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace ui
