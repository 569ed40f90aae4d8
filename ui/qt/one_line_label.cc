/*
 * Draws a plain-text label on one line: text that fits the contents width is drawn whole,
 * otherwise FittedLine shortens it, taking m_keep and a width test in the label's font, while
 * text() stays whole.
 */
#include "ui/qt/one_line_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "ui/common/line_fit.h"
#include "ui/qt/qt_text.h"

namespace gps {

OneLineLabel::OneLineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void OneLineLabel::setKeep(const QString& keep) {
  // An unchanged keep skips the repaint.
  if (keep == m_keep) return;
  m_keep = keep;
  update();
}

QString OneLineLabel::shownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  // Text that fits is returned without calling FittedLine.
  if (metrics.horizontalAdvance(text()) <= width) return text();
  return FromUtf8(FittedLine(text().toStdString(), m_keep.toStdString(),
                             [&](const std::string& line) {
                               return metrics.horizontalAdvance(FromUtf8(line)) <= width;
                             }));
}

void OneLineLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Draws shownText(), not text().
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), shownText(), foregroundRole());
}

}  // namespace gps
