/*
 * Maps a model file and a material name to a texture choice, stored as one string list per file in
 * the per-user QSettings store. Find, Set and ForFile turn the path into a key and decode the
 * whole list through Read; Set then changes one entry and writes the list back. ChoiceText and
 * ParseChoice must agree on the text form, or saved choices are dropped on reading.
 */
#include "ui_common/texture_choices.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "core/version.h"

namespace texture_choices {
namespace {

constexpr const char* kGroup = "TextureChoices";

QSettings Store() { return QSettings(QSettings::UserScope, QString::fromUtf8(app::kTitle)); }

// One key per file. The path is percent-encoded so that its slashes do not
// open settings groups of their own.
QString FileKey(const QString& filePath) {
  const QFileInfo info(filePath);
  // Empty when the file does not exist, hence the fallback to the absolute path.
  const QString canonical = info.canonicalFilePath();
  const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  return QString::fromLatin1(kGroup) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// A file's choices are kept as "MATERIAL=MISC:IMAGE" items, the form the
// command line takes; a material's own "=" stays in front of the last one.
std::vector<std::pair<QString, Choice>> Read(QSettings& store, const QString& key) {
  std::vector<std::pair<QString, Choice>> out;
  // A missing key gives an invalid QVariant, which does not convert, so the file simply has no
  // choices.
  const QVariant value = store.value(key);
  if (!value.canConvert<QStringList>()) return out;
  for (const QString& item : value.toStringList()) {
    // "A=B=5:2" splits into the material "A=B" and the choice "5:2".
    const qsizetype at = item.lastIndexOf(QLatin1Char('='));
    if (at < 0) continue;
    const QString material = item.left(at);
    const auto choice = ParseChoice(item.mid(at + 1));
    if (!choice) continue;  // an item edited by hand into nonsense is left out
    const auto same = [&](const auto& p) { return p.first == material; };
    // The first valid item for a material wins; later duplicates are ignored.
    if (std::ranges::find_if(out, same) == out.end()) out.emplace_back(material, *choice);
  }
  std::ranges::sort(out, [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace

QString ChoiceText(Choice choice) { return QStringLiteral("%1:%2").arg(choice.misc).arg(choice.image); }

std::optional<Choice> ParseChoice(const QString& text) {
  // split returns at least one part even for empty text, so parts[0] exists. "5" keeps the default
  // image 1, while "5:" and "5:2:1" give nullopt.
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() > 2) return std::nullopt;
  bool ok = false;
  Choice c;
  c.misc = parts[0].toInt(&ok);
  if (!ok || c.misc < 1) return std::nullopt;
  if (parts.size() == 2) {
    c.image = parts[1].toInt(&ok);
    if (!ok || c.image < 1) return std::nullopt;
  }
  return c;
}

std::optional<Choice> Find(const QString& filePath, const QString& material) {
  if (filePath.isEmpty()) return std::nullopt;
  QSettings store = Store();
  for (const auto& [name, choice] : Read(store, FileKey(filePath)))
    if (name == material) return choice;
  return std::nullopt;
}

void Set(const QString& filePath, const QString& material, std::optional<Choice> choice) {
  if (filePath.isEmpty()) return;
  QSettings store = Store();
  const QString key = FileKey(filePath);
  auto choices = Read(store, key);
  // Removing the old entry first makes this serve for replacing as well as forgetting, and keeps
  // one entry per material.
  std::erase_if(choices, [&](const auto& p) { return p.first == material; });
  if (choice) choices.emplace_back(material, *choice);
  std::ranges::sort(choices, [](const auto& a, const auto& b) { return a.first < b.first; });
  // Forgetting the last choice removes the key instead of leaving an empty list behind.
  if (choices.empty()) {
    store.remove(key);
  } else {
    QStringList items;
    for (const auto& [name, c] : choices) items << name + QLatin1Char('=') + ChoiceText(c);
    store.setValue(key, items);
  }
  store.sync();
}

std::vector<std::pair<QString, Choice>> ForFile(const QString& filePath) {
  if (filePath.isEmpty()) return {};
  QSettings store = Store();
  return Read(store, FileKey(filePath));
}

}  // namespace texture_choices
