#!/usr/bin/env python3
"""The Kubernetes files of deploy/ as a cluster would read them: each parses into objects of the
kinds and API versions it is meant to hold, and the objects agree with each other and with the
command (the Service and the autoscaler find the Deployment, the probes ask /health on a port the
container has, the token comes from a Secret mounted where --token-file looks, the templates
from where --templates looks, the batch Job tells its pods the shard count it runs). Run as `python3 deploy_manifests_test.py SOURCE_DIR`."""
import sys
import unittest
from pathlib import Path

import yaml

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])


def load(name):
    with open(SOURCE / "deploy" / name, encoding="utf-8") as f:
        return [doc for doc in yaml.safe_load_all(f) if doc is not None]


def option(args, name):
    """The value after `name` in a command's arguments."""
    assert name in args, f"{name} not in {args}"
    return args[args.index(name) + 1]


def mounted_from(pod, container, path):
    """The volume of the pod that the container mounts at the folder holding path."""
    mounts = [m for m in container["volumeMounts"] if path == m["mountPath"] or path.startswith(m["mountPath"] + "/")]
    assert mounts, f"nothing mounted at {path}"
    return next(v for v in pod["volumes"] if v["name"] == mounts[0]["name"])


class Manifests(unittest.TestCase):
    def test_kinds(self):
        expected = {
            "kubernetes-serve.yaml": [("apps/v1", "Deployment"), ("v1", "Service"),
                                      ("autoscaling/v2", "HorizontalPodAutoscaler")],
            "kubernetes-batch-job.yaml": [("batch/v1", "Job")],
        }
        for name, kinds in expected.items():
            with self.subTest(name):
                docs = load(name)
                self.assertEqual([(d["apiVersion"], d["kind"]) for d in docs], kinds)
                for d in docs:
                    self.assertTrue(d["metadata"]["name"])
                    self.assertIsInstance(d["spec"], dict)

    def test_serve_objects_agree(self):
        deployment, service, autoscaler = load("kubernetes-serve.yaml")
        pod = deployment["spec"]["template"]["spec"]
        labels = deployment["spec"]["template"]["metadata"]["labels"]
        self.assertEqual(deployment["spec"]["selector"]["matchLabels"].items() - labels.items(), set())
        self.assertEqual(service["spec"]["selector"].items() - labels.items(), set(), "the Service finds no pod")
        target = autoscaler["spec"]["scaleTargetRef"]
        self.assertEqual((target["kind"], target["name"]), ("Deployment", deployment["metadata"]["name"]))
        self.assertLessEqual(autoscaler["spec"]["minReplicas"], autoscaler["spec"]["maxReplicas"])

        (container,) = pod["containers"]
        args = container["args"]
        self.assertEqual(args[0], "serve")
        port = int(option(args, "--listen").rsplit(":", 1)[1])
        ports = {p["name"]: p["containerPort"] for p in container["ports"]}
        self.assertIn(port, ports.values())
        for probe in ("readinessProbe", "livenessProbe"):
            get = container[probe]["httpGet"]
            self.assertEqual(get["path"], "/health", probe)
            self.assertEqual(ports.get(get["port"], get["port"]), port, probe)
        for port_ref in (p["targetPort"] for p in service["spec"]["ports"]):
            self.assertEqual(ports.get(port_ref, port_ref), port)

        requests = container["resources"]["requests"]
        self.assertIn("cpu", requests, "the autoscaler's utilization needs a CPU request")
        self.assertIn("memory", requests)

        token = mounted_from(pod, container, option(args, "--token-file"))
        self.assertIn("secret", token, "the token must come from a Secret")
        self.assertEqual(token["secret"].get("defaultMode", 0o644) & 0o004, 0, "the token is readable by others")
        templates = mounted_from(pod, container, option(args, "--templates"))
        self.assertTrue({"configMap", "persistentVolumeClaim"} & templates.keys())
        self.assertNotIn("env", container, "nothing secret belongs in the environment")
        self.assertTrue(pod["securityContext"]["runAsNonRoot"])

    def test_batch_job_passes_its_completions_as_the_shard_count(self):
        (job,) = load("kubernetes-batch-job.yaml")
        self.assertEqual(job["spec"]["completionMode"], "Indexed")
        (container,) = job["spec"]["template"]["spec"]["containers"]
        env = {e["name"]: e["value"] for e in container.get("env", [])}
        self.assertEqual(env.get("JOB_COMPLETIONS"), str(job["spec"]["completions"]))
        if "--shards" in container["command"]:
            self.assertEqual(option(container["command"], "--shards"), str(job["spec"]["completions"]))

    def test_containerfile_runs_what_the_deployment_expects(self):
        text = (SOURCE / "deploy" / "Containerfile").read_text(encoding="utf-8")
        lines = [l for l in text.splitlines() if l and not l.startswith("#")]
        self.assertTrue(lines[0].startswith("FROM ") and ":12" in lines[0].split()[1], lines[0])
        self.assertIn("kestrane_*.deb", text)
        self.assertIn('ENTRYPOINT ["kestrane"]', text)
        user = next(l.split()[1] for l in lines if l.startswith("USER "))
        deployment = load("kubernetes-serve.yaml")[0]
        self.assertEqual(user.split(":")[0], str(deployment["spec"]["template"]["spec"]["securityContext"]["runAsUser"]))


if __name__ == "__main__":
    unittest.main(verbosity=1)
