#!/bin/bash
# Checks the floor plan against the code: no module includes a module above it (so none runs in
# a circle), only the group-testing wing speaks to the PostgreSQL server, and the content
# database layer names no table of the records.
#   tests/layering_test.sh [source root]   (default: the checkout this script is in)
# Prints every breach and exits 1 when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# What each module may include besides itself, lowest first. tools/ (the authoring tool) stands
# beside app/: neither includes the other.
declare -A allowed=(
    [cipher]=""
    [store]="cipher"
    [content]="cipher store"
    [records]="cipher store content"
    [seat]="cipher store content records"
    [app]="cipher store content records seat"
    [tools]="cipher store content records seat"
)
modules="cipher store content records seat app tools"
breaches=0
breach() {
    echo "layering: $*"
    breaches=$((breaches + 1))
}

sources() {  # the C++ sources and headers of module $1
    [ -d "$1" ] && find "$1" -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/build/*'
}

for module in $modules; do
    [ -d "$module" ] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        used=$(sed -E 's|.*#include[[:space:]]*[<"]lucen/([a-z_]+)/.*|\1|' <<<"${hit#*:}")
        [ "$used" = "$module" ] && continue
        case " ${allowed[$module]} " in
            *" $used "*) ;;
            *) breach "$file includes lucen/$used/, which is not below $module/" ;;
        esac
    done < <(sources "$module" | xargs -r grep -HE '#include[[:space:]]*[<"]lucen/[a-z_]+/' || true)
    # A relative include into another module's folder bypasses the check above.
    while IFS= read -r hit; do
        breach "${hit%%:*} reaches into another module by a relative path: ${hit#*:}"
    done < <(sources "$module" | xargs -r grep -HE '#include[[:space:]]*"\.\./\.\./' || true)
done

# The PostgreSQL client, in the sources and in what is linked, belongs to seat/ alone.
for module in $modules; do
    [ "$module" = seat ] && continue
    [ -d "$module" ] || continue
    while IFS= read -r hit; do
        breach "$hit: the PostgreSQL client outside seat/"
    done < <( (sources "$module"; find "$module" -name CMakeLists.txt -o -name '*.cmake') |
              xargs -r grep -HnE 'libpq-fe\.h|LIBPQ|QPSQL' || true)
done

# The content database layer knows no table of the records, local or on the server.
while IFS= read -r hit; do
    breach "$hit: store/ names a table of the records"
done < <(sources store | xargs -r grep -HnwE 'sittings|record_key|sitting_payloads' || true)

if [ "$breaches" -gt 0 ]; then
    echo "layering: $breaches breaches"
    exit 1
fi
echo "layering: every include points down"
