# Sourced by the scripts: sets every NAME of config/voxamel.conf that the environment does not set.
_vx_conf="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/config/voxamel.conf"
while IFS='=' read -r _k _v; do
  case "$_k" in ''|\#*) continue ;; esac
  if [ -z "${!_k+x}" ]; then export "$_k=$_v"; else export "$_k"; fi
done < <(grep -E '^[A-Z][A-Z0-9_]*=' "$_vx_conf")
unset _k _v _vx_conf
