#!/bin/bash
# A Slurm job array that makes one report per record of a data source, one shard per array task:
# task I makes the records k with k mod N = I, where N is the number of tasks the --array line
# below declares (ids from 0: 0-7 is 8 shards). That line is the one place to change the count:
# the script reads it back. The template, the data and the output folder must be on storage that
# every node sees (the cluster's shared file system).
#
#   sbatch deploy/slurm-batch.sh              # the whole array: 8 tasks, shards 0 to 7
#   sbatch --array=3,5 deploy/slurm-batch.sh  # run tasks 3 and 5 again, still shards of 8
#
# Slurm leaves a task that failed FAILED: `sacct -j JOBID --state=FAILED -n -X -o JobID` lists
# them (JOBID_3, ...), and `sbatch --array=3,5 deploy/slurm-batch.sh` runs them again. A task run
# again makes only the reports its shard has not made; the ones it made are kept. Each task
# appends to its own manifest, out/batch-manifest-I-of-8.jsonl; the exit status is 1 when any
# record failed. The logs go to the folder sbatch was run in (Slurm creates no folder for them).
#SBATCH --job-name=statements
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=02:00:00
#SBATCH --output=statements-%A-%a.log
set -euo pipefail

data=${DATA:-/shared/statements}

# The shards are the tasks of the --array line above, however many of them this submission runs.
# (Slurm runs a copy of this script, header and all.)
declared=$(sed -n 's/^#SBATCH --array=0-\([0-9][0-9]*\)\(%[0-9]*\)\{0,1\}$/\1/p' "$0" | head -n 1)
if [ -z "$declared" ]; then
  echo "slurm-batch.sh: the #SBATCH --array line must read 0-LAST (optionally %MAX_RUNNING)" >&2
  exit 2
fi
shards=$((declared + 1))
if [ "${SLURM_ARRAY_TASK_COUNT:-0}" -gt "$shards" ] || [ "${SLURM_ARRAY_TASK_ID:-0}" -ge "$shards" ]; then
  echo "slurm-batch.sh: task ${SLURM_ARRAY_TASK_ID:-?} of a ${SLURM_ARRAY_TASK_COUNT:-?}-task array," \
       "but the script's #SBATCH --array line declares $shards shards (0-$declared): change that line" >&2
  exit 2
fi

exec kestrane batch "$data/statement.docx" \
  --each "C=sqlite:$data/statements.db#SELECT * FROM customers ORDER BY id" \
  -d "L=sqlite:$data/statements.db#SELECT * FROM lines WHERE customer_id = :ID ORDER BY day" \
  --master L=C \
  -o "$data/out/{ID}.pdf" \
  --shards "$shards" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}"
