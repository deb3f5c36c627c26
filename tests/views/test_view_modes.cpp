// The preview's mode list where OpenGL cannot be had: the wireframe stays,
// drawn as ever, and the view says why there is no shading. The program keeps
// the offscreen platform from reaching any X display, so that this holds
// wherever it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

#include "views/view_object.h"
#include "views_support.h"

class TestViewModes : public QObject {
  Q_OBJECT

 private slots:
  void init() { views_test::IsolatePreviewSettings(); }

  void modesWithoutOpenGLKeepTheWireframe() {
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    ViewObject view;
    view.resize(400, 300);
    view.show();
    QComboBox* modes = view.cboMode();
    QCOMPARE(modes->count(), 3);
    QCOMPARE(modes->itemText(0), QString("Wireframe"));
    QCOMPARE(modes->itemText(1), QString("Shaded"));
    QCOMPARE(modes->itemText(2), QString("Textured"));
    QCOMPARE(view.CurrentMode(), ViewObject::Mode::Wireframe);  // the wireframe is the default
    QCOMPARE(view.chkEdges()->text(), QString("Edges"));
    QVERIFY(!view.chkEdges()->isEnabled());

    view.Display(doc->Objects.Item(1), 0);
    const size_t lines = view.Lines().size();
    QVERIFY(lines > 0);
    QVERIFY(!view.lblNotice()->isVisible());

    for (const auto mode : {ViewObject::Mode::Shaded, ViewObject::Mode::Textured}) {
      modes->setCurrentIndex(int(mode));
      QVERIFY(!view.Shaded());
      QVERIFY(view.lblNotice()->isVisible());
      QVERIFY2(view.lblNotice()->text().startsWith("No shading here: ") &&
                   view.lblNotice()->text().endsWith(". The wireframe is shown."),
               qPrintable(view.lblNotice()->text()));
      QVERIFY(!view.chkEdges()->isEnabled());
      QVERIFY(!view.lstMaterials()->isVisible());
      // Still drawn, and still turning.
      QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
      QTest::mouseMove(&view, QPoint(230, 150));
      QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(230, 150));
      QCOMPARE(view.Lines().size(), lines);
      int darkest = 255;
      const QPoint mid = view.Lines()[0].center().toPoint();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, view.Picture().pixelColor(mid + QPoint(dx, dy)).value());
      QVERIFY(darkest < 180);
    }
    modes->setCurrentIndex(int(ViewObject::Mode::Wireframe));
    QVERIFY(!view.lblNotice()->isVisible());
  }
};

int main(int argc, char** argv) {
  // The offscreen platform makes OpenGL contexts only through an X display.
  qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestViewModes test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_view_modes.moc"
