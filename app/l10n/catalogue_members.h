#pragma once

// The catalogue's members as data, for tests and benchmarks that go over all of them:
// name, kind, parameters, and a call of the real member with arguments from a list.

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <span>

namespace orvo {

class AppLocalizations;

struct CatalogueParameter {
    enum Type { int64, text };
    const char *name;
    Type type;
};

struct CatalogueMember {
    enum Kind { text, method, plural };
    const char *name;
    Kind kind;
    std::span<const CatalogueParameter> parameters;  // plural: the first is the count
    // Calls the member; argument i is read as a qint64 or a QString by its parameter's type.
    QString (*call)(const AppLocalizations &, const QVariantList &arguments);
};

// In catalogue order.
std::span<const CatalogueMember> catalogueMembers();

}  // namespace orvo
