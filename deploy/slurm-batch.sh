#!/bin/bash
# A Slurm job array that makes one report per record of a data source, one shard per array task:
# task I makes the records k with k mod N = I (the first task of the array counts as 0, whatever
# its number). The template, the data and the output folder must be on storage that every node
# sees (the cluster's shared file system).
#
#   sbatch deploy/slurm-batch.sh            # N = 8 tasks, as --array says
#   sbatch --array=3 deploy/slurm-batch.sh  # run shard 3 again; the reports it made are kept
#
# Rerunning a task that failed makes only the reports it had not made. Each task appends to its
# own manifest, out/batch-manifest-I-of-8.jsonl; the exit status is 1 when any record failed.
#SBATCH --job-name=statements
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=02:00:00
#SBATCH --output=logs/statements-%A-%a.log
set -euo pipefail

data=${DATA:-/shared/statements}
shards=8   # keep equal to the number of tasks in --array

exec kestrane batch "$data/statement.docx" \
  --each "C=sqlite:$data/statements.db#SELECT * FROM customers ORDER BY id" \
  -d "L=sqlite:$data/statements.db#SELECT * FROM lines WHERE customer_id = :ID ORDER BY day" \
  --master L=C \
  -o "$data/out/{ID}.pdf" \
  --shards "$shards" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}"
