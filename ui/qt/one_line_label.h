// A line of plain text that never wraps and never spills: too long for its
// width, it is drawn shortened as every dialog of the program shortens a
// line (ui/common/line_fit.h), while text() stays the whole line for screen
// readers, the tooltip and the tests.
#pragma once

#include <QLabel>
#include <QString>

namespace gps {

class OneLineLabel : public QLabel {
 public:
  explicit OneLineLabel(QWidget* parent);

  // The part of the text that loses its middle first; empty: the end goes.
  void setKeep(const QString& keep);
  // The text as it is drawn now.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_keep;
};

}  // namespace gps
