// "Make Lower Levels…" in the object view: the dialog's choices and its
// preview of the counts, and the command as one edit through the view's sink.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "core/entry.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "records/geometry.h"
#include "records/part.h"
#include "scripted_prompts.h"
#include "ui_common/edit_sink.h"
#include "views/make_levels_dialog.h"
#include "views/view_base.h"

namespace {

uint64_t Triangles(const CEntry& object, int32_t level) {
  uint64_t n = 0;
  for (const auto& e : LevelParts(object, level)) n += PartTriangles(*e->DataAs<CPart>()).size();
  return n;
}

// Records each edit and keeps what the entries were before it, as the
// window's undo stack does.
class RecordingSink : public EditSink {
 public:
  struct Step {
    QString text;
    std::vector<std::shared_ptr<CEntry>> entries, before;
  };
  std::vector<Step> steps;
  void Edit(const QString& text, const std::vector<std::shared_ptr<CEntry>>& entries,
            const std::function<void()>& change) override {
    Step s{text, entries, {}};
    for (const auto& e : entries) s.before.push_back(e->GetCopy());
    change();
    steps.push_back(std::move(s));
  }
  void Undo() {
    for (size_t i = 0; i < steps.back().entries.size(); ++i) *steps.back().entries[i] = *steps.back().before[i];
    steps.pop_back();
  }
};

}  // namespace

class TestMakeLevelsDialog : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(doc_.OpenImage(fixtures::BuildCrp(fixtures::DemoSpec())));
  }
  void cleanup() { SetMakeLevelsAnswerer({}); }

  // The preview follows every choice; without a level to make, OK is off.
  void previewFollowsTheChoices() {
    const CEntry& body = *doc_.Objects.Item(1);
    MakeLevelsDialog dialog(body, 0);
    QCOMPARE(dialog.lstLevels()->count(), 2);
    const QString keep = dialog.lblPreview()->text();
    QVERIFY2(keep.contains(QString::fromUtf8("Level 1: 224 \u2192 about 224 triangles")), qPrintable(keep));
    QVERIFY(dialog.cmdOk()->isEnabled());

    dialog.optRatio()->setChecked(true);
    dialog.txtRatio()->setValue(0.5);
    const QString half = dialog.lblPreview()->text();
    QVERIFY2(half.contains(QString::fromUtf8("Level 1: 224 \u2192 about 174 triangles")), qPrintable(half));
    QVERIFY2(half.contains(QString::fromUtf8("\u2192 about 87 triangles")), qPrintable(half));
    QCOMPARE(*dialog.Options().ratio, 0.5);

    dialog.lstLevels()->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(dialog.Options().levels, std::vector<int32_t>{2});
    dialog.lstLevels()->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(!dialog.cmdOk()->isEnabled());

    // From level 1, only level 2 is below it.
    dialog.cboFrom()->setCurrentIndex(1);
    QCOMPARE(dialog.lstLevels()->count(), 1);
    QVERIFY(dialog.cmdOk()->isEnabled());
  }

  // The view's button: the levels below the selected one are made as one
  // edit of the object, the report goes below the buttons, and undoing the
  // edit gives the document's bytes back.
  void viewMakesTheLevelsAsOneEdit() {
    ScriptedPrompts prompts;
    RecordingSink sink;
    ViewBase view(prompts);
    view.SetEditSink(&sink);
    view.SetDocument(&doc_);
    const auto body = doc_.Objects.Item(1);
    view.Display(body);
    view.ui().lstLevels->setCurrentRow(0);
    view.ui().lstLevels->item(0)->setSelected(true);
    const auto before = doc_.BuildImage();

    int asked = 0;
    SetMakeLevelsAnswerer([&](MakeLevelsDialog& dialog) -> std::optional<MakeLevelsOptions> {
      ++asked;
      if (asked == 1) return std::nullopt;  // cancelled
      dialog.optRatio()->setChecked(true);
      dialog.txtRatio()->setValue(0.5);
      return dialog.Options();
    });
    QTest::mouseClick(view.ui().cmdMakeLevels, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QVERIFY(sink.steps.empty());
    QVERIFY(doc_.BuildImage() == before);

    QTest::mouseClick(view.ui().cmdMakeLevels, Qt::LeftButton);
    QCOMPARE(asked, 2);
    QCOMPARE(sink.steps.size(), size_t{1});
    QCOMPARE(sink.steps[0].entries.size(), size_t{1});
    QVERIFY(sink.steps[0].entries[0] == body);
    QVERIFY(prompts.messages.empty());
    const QString report = view.ui().lblReport->text();
    QVERIFY2(report.startsWith(QString::fromUtf8("body level 1: 348 \u2192 ")), qPrintable(report));
    QVERIFY2(report.contains(QString::fromUtf8("body level 2: 348 \u2192 ")), qPrintable(report));
    QVERIFY(std::abs(static_cast<int>(Triangles(*body, 1)) - 174) <= 3);

    sink.Undo();
    QVERIFY(doc_.BuildImage() == before);
  }

 private:
  CCRPFile doc_;
};

QTEST_MAIN(TestMakeLevelsDialog)
#include "test_make_levels_dialog.moc"
