// What screen readers are told about the views that the toolkit cannot describe by itself: the
// choosers (named by their label; the toolkit names a drop-down by its current entry on Linux),
// the sliders (real values, not positions), and views that carry a role of their own in the
// property "plumRole" ("link" for a tap target, "dialog" for a dialog card).
#include "widgets/plum_chooser.h"
#include "widgets/plum_slider.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCoreApplication>

namespace plumleaf {
namespace {
class ChooserAccessible : public QAccessibleWidget {
public:
    explicit ChooserAccessible(PlumChooser* chooser) : QAccessibleWidget(chooser, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return chooser()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The entries' list, as the toolkit's own drop-down shows it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(chooser()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == chooser()->view() ? 0 : -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = chooser()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (chooser()->view()->isVisible())
                chooser()->hidePopup();
            else
                chooser()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    PlumChooser* chooser() const { return static_cast<PlumChooser*>(widget()); }
};

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(PlumSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        // The unit goes with the value: "50 %", "18 px".
        if (t == QAccessible::Value || (t == QAccessible::Description && slider()->accessibleDescription().isEmpty()))
            return slider()->shownText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->shownValue(); }
    void setCurrentValue(const QVariant& value) override
    {
        slider()->setValue(slider()->positionOf(value.toDouble() / slider()->shownFactor()));
    }
    QVariant maximumValue() const override { return slider()->high() * slider()->shownFactor(); }
    QVariant minimumValue() const override { return slider()->low() * slider()->shownFactor(); }
    QVariant minimumStepSize() const override
    {
        return (slider()->high() - slider()->low()) * slider()->shownFactor() * slider()->singleStep() / slider()->maximum();
    }

private:
    PlumSlider* slider() const { return static_cast<PlumSlider*>(widget()); }
};

// A view with the role named in its "plumRole" property; "link" offers the press action, which
// runs its invokable tap().
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QStringList actionNames() const override
    {
        if (role() == QAccessible::Link)
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (role() == QAccessible::Link && name == pressAction()) {
            QMetaObject::invokeMethod(widget(), "tap");
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* plumAccessibleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Answer for the object's own class only, before the toolkit's factory sees its base classes.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* chooser = qobject_cast<PlumChooser*>(widget))
        return new ChooserAccessible(chooser);
    if (auto* slider = qobject_cast<PlumSlider*>(widget))
        return new SliderAccessible(slider);
    const QString role = widget->property("plumRole").toString();
    if (role == QLatin1String("link"))
        return new RoleAccessible(widget, QAccessible::Link);
    if (role == QLatin1String("dialog"))
        return new RoleAccessible(widget, QAccessible::Dialog);
    return nullptr;
}

} // namespace

static void installPlumAccessibility()
{
    QAccessible::installFactory(plumAccessibleFactory);
}
Q_COREAPP_STARTUP_FUNCTION(installPlumAccessibility)
} // namespace plumleaf
