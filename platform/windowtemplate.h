// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/propertyvalue.h"

#include <string_view>
#include <vector>

namespace quavrel {

// Templates are plain data: the runtime builds widgets from them. Names and captions
// are UTF-8 source text; component names identify components in property calls.

enum class ComponentKind { HtmlViewer, RadioBox, Button, GroupBox };
enum class TitleBar { Normal, Tool };

// Event numbers: a window's `created` and a Button's `clicked` are event 0; an
// HtmlViewer's events are numbered 0..9 (see BrowserEvent).
inline constexpr int WindowCreated = 0;
inline constexpr int ButtonClicked = 0;

struct EventBinding {
    int event;
    std::string_view handler;
};

struct PropertySetting {
    int property;
    PropertyValue value;
};

struct ComponentTemplate {
    std::string_view name;
    ComponentKind kind;
    int left;
    int top;
    int width;
    int height;
    std::string_view caption;
    bool selected; // RadioBox at creation
    bool tabStop;
    std::vector<PropertySetting> properties; // the kind's own, applied at creation
    std::vector<EventBinding> events;
};

struct WindowTemplate {
    std::string_view name;
    std::string_view caption;
    int left; // not used: windows open centred on the screen
    int top;
    int width; // outer size, frame included
    int height;
    TitleBar titleBar;
    bool escapeCloses;
    bool enterMovesFocus;
    bool showInTaskBar;
    bool alwaysOnTop;
    bool visible;
    bool disable;
    std::vector<EventBinding> events;
    std::vector<ComponentTemplate> components; // template order is tab order
};

} // namespace quavrel
