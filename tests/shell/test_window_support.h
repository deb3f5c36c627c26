#pragma once
// What the window tests share: small documents spelled out with the fixture
// builder, a window wired to scripted prompts, and ways to act on the tree as
// a user does.

#include <QSettings>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>
#include <string>
#include <vector>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "core/version.h"
#include "ui_common/ui_text.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"
#include "scripted_prompts.h"
#include "shell/frm_main.h"
#include "shell/node_tree.h"

namespace shelltest {

using fixtures::EntrySpec;
using fixtures::Id;

// An object with a name, its two indices and its level numbers; an effect
// object carries an "ef" record as well.
inline EntrySpec ObjectSpec(const std::string& name, uint8_t geom, uint8_t type, std::vector<uint8_t> levels = {0},
                            bool effect = false) {
  fixtures::BaseSpec base;
  base.geomIndex = geom;
  base.typeIndex = type;
  base.levels = std::move(levels);
  fixtures::Bytes nameBytes;
  nameBytes.text(name, name.size() + 1);
  std::vector<EntrySpec> subs = {EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1)};
  if (effect)
    subs.push_back(EntrySpec::Data(Id("ef"), fixtures::EffectBytes(0, 0, fixtures::Identity(), 0, 0, 0, 0), 1));
  subs.push_back(EntrySpec::Data(Id("Name"), nameBytes, static_cast<int32_t>(name.size() + 1)));
  return EntrySpec::Container(fixtures::kObjectId, std::move(subs));
}

inline EntrySpec MaterialSpec(int32_t index, const std::string& name) {
  return EntrySpec::Indexed(Id("mt"), index, fixtures::MaterialBytes(name, 0), 1);
}
inline EntrySpec TextureSpec(int32_t index) {
  fixtures::Bytes b;
  b.text("TEX", 8).i32(0);
  return EntrySpec::Indexed(Id("sf"), index, b, 1);
}
inline EntrySpec RMethodSpec(const std::string& text) {
  fixtures::Bytes b;
  b.text(text, 16);
  return EntrySpec::Data(Id("RMth"), b, 1);
}
inline EntrySpec OtherSpec(const char* id) {
  fixtures::Bytes b;
  b.i32(1).i32(2);
  return EntrySpec::Data(Id(id), b, 1);
}

inline fixtures::CrpSpec DocSpec(std::vector<EntrySpec> objects, std::vector<EntrySpec> misc = {}) {
  fixtures::CrpSpec model;
  model.objects = std::move(objects);
  model.misc = std::move(misc);
  return model;
}

// Test mode keeps the user's own settings out of reach; a folder of this
// process's own keeps test programs that run at the same time apart.
inline void IsolateSettings() {
  QStandardPaths::setTestModeEnabled(true);
  static QTemporaryDir dir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings store(QSettings::UserScope, app::kTitle);
  for (const char* key : {"CommonDialog/OpenFile", "CommonDialog/RecentFiles", "Window", "Preview"}) store.remove(key);
}
inline QVariant StoredOpenPath() { return QSettings(QSettings::UserScope, app::kTitle).value("CommonDialog/OpenFile"); }

// One row of the tree as shown: depth, key, caption.
struct Row {
  int depth;
  QString key, caption;
  bool operator==(const Row&) const = default;
};
inline char* toString(const Row& r) {
  return qstrdup(QString("%1 %2 \"%3\"").arg(r.depth).arg(r.key, r.caption).toUtf8().constData());
}

inline void CollectRows(QTreeWidgetItem* item, int depth, std::vector<Row>& rows) {
  rows.push_back({depth, frmMain::NodeKey(item), item->text(0)});
  for (int i = 0; i < item->childCount(); ++i) CollectRows(item->child(i), depth + 1, rows);
}
inline std::vector<Row> TreeRows(const QTreeWidget* tree) {
  std::vector<Row> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) CollectRows(tree->topLevelItem(i), 0, rows);
  return rows;
}
inline std::vector<Row> ModelRows(const CCRPFile& doc) {
  std::vector<Row> rows;
  for (const TreeNode& n : BuildContentTree(doc))
    rows.push_back({n.depth, QString::fromStdString(n.key), ui::FromDocText(n.caption)});
  return rows;
}
inline QStringList ChildKeys(const QTreeWidgetItem* item) {
  QStringList keys;
  for (int i = 0; i < item->childCount(); ++i) keys << frmMain::NodeKey(item->child(i));
  return keys;
}

// A shown window on scripted prompts, with a folder for its files.
struct Window {
  ScriptedPrompts prompts;
  fixtures::TempDir dir;
  frmMain window{prompts};
  int editorStarts = 0;
  QString editorPath;

  Window() {
    window.SetEditorLauncher([this](const QString& path) {
      ++editorStarts;
      editorPath = path;
      return true;
    });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
  }

  QString Write(const std::string& name, const fixtures::CrpSpec& model) {
    const std::string path = dir.Path(name);
    fixtures::WriteBytes(path, fixtures::BuildCrp(model));
    return QString::fromStdString(path);
  }
  // Open through the dialog, as the user would.
  void Open(const QString& path) {
    prompts.openAnswers.push_back(path);
    window.cmdOpen_Click();
  }
  QTreeWidget* tree() const { return window.Tree(); }
  QTreeWidgetItem* node(const char* key) const { return window.FindNode(key); }

  // Presses a mouse button on a node (made visible first), as a user does.
  void Click(QTreeWidgetItem* item, Qt::MouseButton button) {
    QVERIFY(item);
    tree()->scrollToItem(item);
    const QRect r = tree()->visualItemRect(item);
    QVERIFY(!r.isEmpty());
    QTest::mouseClick(tree()->viewport(), button, {}, r.center());
  }
  // Right-clicks a node and picks a menu item (or dismisses the menu with nullopt).
  void Menu(const char* key, std::optional<QString> choice) {
    prompts.menuChoices.push_back(choice);
    Click(node(key), Qt::RightButton);
  }
};

}  // namespace shelltest
