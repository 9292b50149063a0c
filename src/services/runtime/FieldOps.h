/*
 * Moves data members to and from text, and hands out the objects they own, through untyped field
 * addresses. ValueText holds the text form of one value type; FieldTraits, ObjectTraits and
 * ListTraits cast the void* back to the member's real type and add the handling of null, ownership
 * or list items. The scalarOps, objectOps and listOps tables place these functions in the slots of
 * FieldOps and leave the slots of the other two kinds null, so a caller must know the kind of a
 * field before it calls through a slot.
 */
#pragma once

// The typed field operations behind FieldOps, one table per C++ field type. Generated
// data classes take the address of `fieldOps<T>` for each member; the tables are
// constant-initialized.

#include "TypeInfo.h"
#include "XsValues.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

namespace korva::soap {

// Text of a scalar value and its parse, per C++ type. `fromText` answers false on text
// that is not a value of the type; the field is then left as it was.
template <class T, class Enable = void> struct ValueText;

template <> struct ValueText<QString> {
    static void toText(const QString& v, const TypeInfo*, QString& out) { out = v; }
    static bool fromText(QString& v, const TypeInfo*, QStringView text) {
        // White space belongs to a string's value, so nothing is trimmed here and no text is
        // refused. The copy is needed because a view does not own its characters.
        v = text.toString();
        return true;
    }
};

template <class I>
struct ValueText<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static void toText(I v, const TypeInfo*, QString& out) { out = QString::number(v); }
    // Parses in the widest type of the same signedness and then checks the range of I, because a
    // bare cast would silently change a value that does not fit. For a 16-bit signed field,
    // "40000" parses but exceeds 32767 and is refused, while " -5 " is trimmed and stored as -5.
    static bool fromText(I& v, const TypeInfo*, QStringView text) {
        bool ok = false;
        const QStringView t = text.trimmed();
        if constexpr (std::is_signed_v<I>) {
            const qlonglong n = t.toLongLong(&ok);
            if (!ok || n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max())
                return false;
            v = static_cast<I>(n);
        } else {
            // Unsigned types need their own branch, since the upper half of the 64-bit unsigned
            // range does not fit in qlonglong.
            const qulonglong n = t.toULongLong(&ok);
            if (!ok || n > std::numeric_limits<I>::max())
                return false;
            v = static_cast<I>(n);
        }
        return true;
    }
};

template <> struct ValueText<bool> {
    static void toText(bool v, const TypeInfo*, QString& out) {
        out = v ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Accepts the four XML Schema spellings, case-sensitively: "True" is refused. A value read
    // from "1" is written back as "true".
    static bool fromText(bool& v, const TypeInfo*, QStringView text) {
        const QStringView t = text.trimmed();
        if (t == u"true" || t == u"1")
            v = true;
        else if (t == u"false" || t == u"0")
            v = false;
        else
            return false;
        return true;
    }
};

template <> struct ValueText<double> {
    // Infinities and NaN are spelled out because QString::number would write "inf" and "nan",
    // which XML Schema does not allow. Other values get the fewest digits that still read back as
    // the same double, so 0.1 becomes "0.1".
    static void toText(double v, const TypeInfo*, QString& out) {
        if (std::isnan(v))
            out = QStringLiteral("NaN");
        else if (std::isinf(v))
            out = v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
        else
            out = QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    static bool fromText(double& v, const TypeInfo*, QStringView text) {
        const QStringView t = text.trimmed();
        if (t == u"INF") {
            v = std::numeric_limits<double>::infinity();
        } else if (t == u"-INF") {
            v = -std::numeric_limits<double>::infinity();
        } else if (t == u"NaN") {
            v = std::numeric_limits<double>::quiet_NaN();
        } else {
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (!ok || std::isnan(d) || std::isinf(d))
                return false;
            v = d;
        }
        return true;
    }
};

template <> struct ValueText<QByteArray> {
    // Base64 output is plain ASCII, so the Latin-1 conversion loses nothing. The two bytes of "Hi"
    // become "SGk=".
    static void toText(const QByteArray& v, const TypeInfo*, QString& out) {
        out = QString::fromLatin1(v.toBase64());
    }
    static bool fromText(QByteArray& v, const TypeInfo*, QStringView text);
};

template <> struct ValueText<XsDecimal> {
    static void toText(const XsDecimal& v, const TypeInfo*, QString& out) { out = v.toString(); }
    // The text is passed on untrimmed, so XsDecimal::fromString alone decides what to accept.
    static bool fromText(XsDecimal& v, const TypeInfo*, QStringView text) {
        auto d = XsDecimal::fromString(text);
        if (!d)
            return false;
        v = *d;
        return true;
    }
};

template <> struct ValueText<XsDateTime> {
    static void toText(const XsDateTime& v, const TypeInfo*, QString& out) { out = v.toString(); }
    static bool fromText(XsDateTime& v, const TypeInfo*, QStringView text) {
        auto d = XsDateTime::fromString(text);
        if (!d)
            return false;
        v = *d;
        return true;
    }
};

// Enumerations travel as their member names, compared as Unicode text.
void enumText(int value, const TypeInfo* type, QString& out);
bool enumFromText(int& value, const TypeInfo* type, QStringView text);

// Goes through int so that the name lookup can be two ordinary functions shared by all enum types.
// The names come from the TypeInfo, so the one passed must describe E.
template <class E> struct ValueText<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void toText(E v, const TypeInfo* t, QString& out) {
        enumText(static_cast<int>(v), t, out);
    }
    static bool fromText(E& v, const TypeInfo* t, QStringView text) {
        int n = 0;
        if (!enumFromText(n, t, text))
            return false;
        v = static_cast<E>(n);
        return true;
    }
};

namespace detail {

// The casts are unchecked: f must be the address of a member whose declared type is exactly the T
// the table was made for. The specializations below take over for optional and pointer members.
template <class T> struct FieldTraits {
    // A plain value: never null.
    static bool isNull(const void*) { return false; }
    // There is no null state to enter, so the member falls back to its default, such as 0 or an
    // empty string, and isNull still answers false afterwards.
    static void setNull(void* f) { *static_cast<T*>(f) = T(); }
    static void toText(const void* f, const TypeInfo* t, QString& out) {
        ValueText<T>::toText(*static_cast<const T*>(f), t, out);
    }
    static bool fromText(void* f, const TypeInfo* t, QStringView text) {
        return ValueText<T>::fromText(*static_cast<T*>(f), t, text);
    }
};

template <class T> struct FieldTraits<std::optional<T>> {
    // A nullable value: empty is null.
    static bool isNull(const void* f) {
        return !static_cast<const std::optional<T>*>(f)->has_value();
    }
    static void setNull(void* f) { static_cast<std::optional<T>*>(f)->reset(); }
    static void toText(const void* f, const TypeInfo* t, QString& out) {
        // Dereferences without a test, so the caller must have seen isNull answer false.
        ValueText<T>::toText(**static_cast<const std::optional<T>*>(f), t, out);
    }
    static bool fromText(void* f, const TypeInfo* t, QStringView text) {
        // Parsed into a local so that refused text leaves an empty optional empty instead of
        // giving it a default value.
        T v{};
        if (!ValueText<T>::fromText(v, t, text))
            return false;
        *static_cast<std::optional<T>*>(f) = v;
        return true;
    }
};

template <class T> struct FieldTraits<T*> {
    // An owned value object (decimal, date-time): null is null.
    static bool isNull(const void* f) { return *static_cast<T* const*>(f) == nullptr; }
    static void setNull(void* f) {
        T*& p = *static_cast<T**>(f);
        T* old = p;
        // The member is cleared before the delete, so it never points at an object that is being
        // destroyed.
        p = nullptr;
        delete old;
    }
    // The pointer must not be null here; ask isNull first.
    static void toText(const void* f, const TypeInfo* t, QString& out) {
        ValueText<T>::toText(**static_cast<T* const*>(f), t, out);
    }
    // An existing object is assigned in place, so its address stays the same; one is allocated
    // only when the member was null. That happens after a successful parse, so refused text
    // neither allocates nor alters anything. The member owns the new object, and setNull frees it.
    static bool fromText(void* f, const TypeInfo* t, QStringView text) {
        T v{};
        if (!ValueText<T>::fromText(v, t, text))
            return false;
        T*& p = *static_cast<T**>(f);
        if (p)
            *p = v;
        else
            p = new T(v);
        return true;
    }
};

template <class T> struct ObjectTraits {
    // T must derive from Remotable; returning through T* lets the compiler adjust the address if
    // the base is not at the start of T. A null member gives null.
    static Remotable* object(const void* f) { return *static_cast<T* const*>(f); }
    // Takes ownership of o, which must be null or really a T, as the downcast is unchecked. The
    // previous object is deleted after the member has been redirected.
    static void adopt(void* f, Remotable* o) {
        T*& p = *static_cast<T**>(f);
        T* old = p;
        p = static_cast<T*>(o);
        // Adopting the object already held must not delete it, or the member would be left
        // dangling.
        if (old != p)
            delete old;
    }
};

template <class T> struct ListTraits {
    static qsizetype count(const void* f) { return static_cast<const QList<T>*>(f)->size(); }
    // The index must lie between 0 and count - 1, as QList::at does not accept others.
    static void itemText(const void* f, qsizetype i, const TypeInfo* t, QString& out) {
        ValueText<T>::toText(static_cast<const QList<T>*>(f)->at(i), t, out);
    }
    // Adds to whatever the list already holds and never clears it. A refused item is not appended,
    // so earlier items and their order stay as they were.
    static bool appendText(void* f, const TypeInfo* t, QStringView text) {
        T v{};
        if (!ValueText<T>::fromText(v, t, text))
            return false;
        static_cast<QList<T>*>(f)->append(v);
        return true;
    }
};

} // namespace detail

// Operations of a scalar field of type T (T, std::optional<T>, or an owned T*).
template <class T>
inline constexpr FieldOps scalarOps{&detail::FieldTraits<T>::isNull,
                                    &detail::FieldTraits<T>::setNull,
                                    &detail::FieldTraits<T>::toText,
                                    &detail::FieldTraits<T>::fromText,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Operations of an owned object field `T*`.
template <class T>
inline constexpr FieldOps objectOps{nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    &detail::ObjectTraits<T>::object,
                                    &detail::ObjectTraits<T>::adopt,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Operations of an array of simple values `QList<T>`.
template <class T>
inline constexpr FieldOps listOps{nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  &detail::ListTraits<T>::count,
                                  &detail::ListTraits<T>::itemText,
                                  &detail::ListTraits<T>::appendText};

} // namespace korva::soap
