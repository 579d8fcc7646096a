/*
 * Returns a record's real value, refusing one that is still Undefined.
 */
#include "lang/var.h"

#include "lang/lang_messages.h"

double Var::realValue() const {
    if (kind != Real) throw varException(langmsg::kVariableUndefined);
    return value;
}
