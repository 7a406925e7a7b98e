// The item models over a custom tool list: CustomToolModel, the definition
// model under the top folder "Custom Tools" with an icon per entry kind, and
// CheckedCustomToolModel, which adds a check box per entry (a checked entry
// checks its ancestors, an unchecked folder its subtree) and hands back new
// copies of the checked part of the tree. Both own their entries as every
// definition model does. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_CUSTOMTOOLMODEL_H
#define QX_DESKTOP_DEFINITIONS_CUSTOMTOOLMODEL_H

#include "desktop/definitions/customtooldef.h"
#include "desktop/definitions/definitionmodel.h"

class CustomToolModel : public DefinitionModel {
  Q_OBJECT

 public:
  explicit CustomToolModel(const QList<DefinitionElement*>& entries, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class CheckedCustomToolModel : public CustomToolModel {
  Q_OBJECT

 public:
  explicit CheckedCustomToolModel(const QList<DefinitionElement*>& entries,
                                  QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Only Qt::CheckStateRole: the value goes to the whole subtree and, unless
  // it is 0, to every ancestor.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // New entries of the checked (2) part of the tree, owned by the caller;
  // an entry in any other state is left out with everything below it.
  QList<DefinitionElement*> selectedDefinitions() const;
  // A new folder of the name and addToContext holding the checked part of
  // its children; owned by the caller.
  CustomToolFolder* processSelectedFolder(const CustomToolFolder* folder) const;

 private:
  void collectChecked(const QList<DefinitionElement*>& from, QList<DefinitionElement*>& into) const;
};

#endif
