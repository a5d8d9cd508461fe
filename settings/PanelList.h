#pragma once
// TPanelList: the configuration frame's scrolling list of settings panels. Each panel is an item with its
// heading at the top and a separating line at the bottom; panels are added at the end, above the stretch that
// keeps them at the top, and are shown, hidden and enabled together.

#include <vector>

#include <QString>

class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qta {

class TPanelList {
 public:
  // The list's scroll area is a child of parent.
  explicit TPanelList(QWidget* parent);

  QScrollArea* Area() const { return area_; }
  // A hidden panel of the list, not yet placed in it (its fields are built first).
  QFrame* NewPanel(const QString& heading, int height);
  // Places a panel at the end of the list.
  void Append(QFrame* panel);
  // Places an item that is not a settings panel at the top (the BioStar connection).
  void InsertFirst(QFrame* item);
  QWidget* Items() const;

  const std::vector<QFrame*>& Panels() const { return panels_; }
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);
  // Forgets the panels (the window is closing); the widgets go with the window.
  void Clear() { panels_.clear(); }

 private:
  QScrollArea* area_;
  QVBoxLayout* layout_;
  std::vector<QFrame*> panels_;
};

}  // namespace qta
