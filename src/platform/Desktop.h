#pragma once

#include <QString>

#include <functional>

// Hands a document to the viewer the desktop has for its type. Returns at once, without waiting
// for the viewer; false when no viewer could be started. When set, the hook is asked instead.
using OpenDocumentHook = std::function<bool(const QString& path)>;
bool OpenDocument(const QString& path, const OpenDocumentHook& hook);

// The mouse pointer of the whole application: the hourglass, or normal. One state, set or reset;
// it is not a stack, so one reset ends any number of sets.
void SetBusyPointer(bool busy);
bool BusyPointerShown();
