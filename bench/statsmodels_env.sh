#!/usr/bin/env bash
# Unpacks Debian's statsmodels and what it needs into a private folder (it cannot be installed
# beside libboost1.81-dev) and prints the exports that make /usr/bin/python3 find it:
#     eval "$(bench/statsmodels_env.sh)"
set -euo pipefail
dir=${STATSMODELS_DIR:-${TMPDIR:-/tmp}/brevant-statsmodels}
if [ ! -d "$dir/root/usr/lib/python3/dist-packages/statsmodels" ]; then
  mkdir -p "$dir" && cd "$dir"
  apt-get download python3-statsmodels python3-statsmodels-lib python3-scipy python3-pandas \
    python3-pandas-lib python3-patsy python3-tz python3-dateutil python3-six python3-packaging \
    python3-decorator python3-numpy liblbfgsb0 libblas3 liblapack3 libgfortran5 >&2
  for f in *.deb; do dpkg -x "$f" root; done
fi
lib=$dir/root/usr/lib/x86_64-linux-gnu
echo "export PYTHONPATH=$dir/root/usr/lib/python3/dist-packages"
echo "export LD_LIBRARY_PATH=$lib:$lib/blas:$lib/lapack"
