#pragma once
// Controls of the forms carry the object name the language data and the tests find them by; these
// two make or name one in a single expression.
#include <QString>

class QWidget;

// A new object of type T under parent, named name.
template <class T = QWidget, class Parent>
T* Make(Parent* parent, const char* name)
{
    auto* object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Names an object made elsewhere and returns it.
template <class T>
T* Named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}
