# The payload table for the shell tests, as the build read it from payload/payload_table.h into
# the file that $PAYLOAD_TABLE names (cmake/payload_table.cmake; ctest sets it): no script
# writes the rows out itself. Sourcing this sets, in the table's order,
#   resources  the resource names as the driver asks for them and reports them (Test1 ...)
#   names      the file names in the work folder
#   forms      each entry's form: Container, SetupContainer or Plain
# and setup_row, the index of the setup program's container, with setup_ex_ its file name.
# `payload_rows DIR` sets table_rows to NAME=DIR/FILE for every row, the names upper case, as preinst
# and attach-payload take them. `contain DIR MAKER...` makes the file of every Container row in
# DIR a container of the bytes it holds (`MAKER... IN OUT` writes one), as preinst make takes
# nothing else in those rows; the setup program's container is the caller's.
if [ -z "${PAYLOAD_TABLE:-}" ] || [ ! -r "$PAYLOAD_TABLE" ]; then
  echo "PAYLOAD_TABLE names no readable payload table (run through ctest): '${PAYLOAD_TABLE:-}'" >&2
  exit 1
fi
resources=() names=() forms=()
while read -r resource name form; do
  resources+=("$resource") names+=("$name") forms+=("$form")
done <"$PAYLOAD_TABLE"
setup_row=
for i in "${!forms[@]}"; do [ "${forms[$i]}" = SetupContainer ] && setup_row=$i; done
if [ "${#names[@]}" -eq 0 ] || [ -z "$setup_row" ]; then
  echo "$PAYLOAD_TABLE: no rows, or none of the setup program's container" >&2
  exit 1
fi
setup_ex_=${names[$setup_row]}

payload_rows() {
  table_rows=()
  local i
  for i in "${!names[@]}"; do table_rows+=("${resources[$i]^^}=$1/${names[$i]}"); done
}

contain() {
  local dir=$1 i
  shift
  for i in "${!names[@]}"; do
    [ "${forms[$i]}" = Container ] || continue
    "$@" "$dir/${names[$i]}" "$dir/${names[$i]}.hzl" && mv "$dir/${names[$i]}.hzl" "$dir/${names[$i]}" || return 1
  done
}
