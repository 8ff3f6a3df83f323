// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowtemplate.h"

class QWidget;

namespace quavrel {

// Builds one component as a child of `window`, at its template position in client
// coordinates, with the kind's own template properties applied.
QWidget *createComponent(const ComponentTemplate &tmpl, QWidget *window);

// Numbered properties of a window (kind null) or a component.
PropertyValue readWidgetProperty(const QWidget *widget, const ComponentKind *kind, int property);
void writeWidgetProperty(QWidget *widget, const ComponentKind *kind, int property,
                         const PropertyValue &value);

} // namespace quavrel
